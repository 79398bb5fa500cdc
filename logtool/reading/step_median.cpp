// SPDX-License-Identifier: MIT
#include "logtool/reading/step_median.h"

#include "logtool/time/line_breaks.h"

#include <algorithm>
#include <iterator>

// Keeps below ≤ total/2 < below + count of the median. With steps 60, 60, 120, 120, total is 4 and
// middle is 2; below is 2, so the median is 120, the upper one.
void add_step(StepMedian& steps, std::int64_t step) {
    const auto [at, added] = steps.counts.try_emplace(step, 0);
    ++at->second;
    ++steps.total;
    if (steps.total == 1) {
        steps.median = at;
        return;
    }
    // A step equal to or above the median leaves below as it is; the loops then move the median at
    // most across the needed counts.
    if (step < steps.median->first) {
        ++steps.below;
    }
    // The median is the step at index total / 2 of the sorted steps.
    const long middle = steps.total / 2;
    while (steps.below > middle) {
        steps.median = std::prev(steps.median);
        steps.below -= steps.median->second;
    }
    while (steps.below + steps.median->second <= middle) {
        steps.below += steps.median->second;
        steps.median = std::next(steps.median);
    }
}

std::int64_t usual_step(const StepMedian& steps) {
    // A median step of 0 or below also gives 1.
    return steps.total == 0 ? 1 : std::max<std::int64_t>(steps.median->first, 1);
}

bool breaks_at(const StepMedian& steps, std::int64_t step, bool after_comment) {
    return breaks_between(step, after_comment, usual_step(steps));
}
