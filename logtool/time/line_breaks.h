// SPDX-License-Identifier: MIT
// Where the line of a log's readings breaks over time, in plot's chart and
// on serve's page alike.
#pragma once

#include <cstdint>

// Whether the line breaks between two records step seconds apart: after
// comment lines (the logger writes them at start-up and at each
// reconnection), where time goes back, and across a gap of more than three
// usual steps. Inline: plot asks it at every record.
inline bool breaks_between(std::int64_t step, bool after_comment, std::int64_t usual_step) {
    return after_comment || step < 0 || step > 3 * usual_step;
}
