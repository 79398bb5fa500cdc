// SPDX-License-Identifier: MIT
// The usual step between the records of a log, as far as it has been read:
// the median of the steps so far (the upper one of an even count), so that
// it is known at every record without keeping the records.
#pragma once

#include <cstdint>
#include <map>

struct StepMedian {
    std::map<std::int64_t, long> counts; // of each step in seconds
    std::map<std::int64_t, long>::iterator median;
    long total = 0;
    long below = 0; // steps shorter than the median
};

void add_step(StepMedian& steps, std::int64_t step);

// At least 1 second; 1 second before any step.
std::int64_t usual_step(const StepMedian& steps);

// Whether a line breaks at a step (after add_step of it), by breaks_between
// with the usual step so far.
bool breaks_at(const StepMedian& steps, std::int64_t step, bool after_comment);
