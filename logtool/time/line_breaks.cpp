// SPDX-License-Identifier: MIT
#include "logtool/time/line_breaks.h"

// With a usual step of 60, a step of 181 breaks the line and 180 does not.
bool breaks_between(std::int64_t step, bool after_comment, std::int64_t usual_step) {
    return after_comment || step < 0 || step > 3 * usual_step;
}
