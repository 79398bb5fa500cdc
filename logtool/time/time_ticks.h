// SPDX-License-Identifier: MIT
// The chart's time axis in the local time of the environment's zone: ticks
// at calendar steps (seconds to years), each placed at its instant and
// labelled with the wall time there, so that they stay right on both sides
// of a change of daylight saving time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimeTick {
    std::int64_t utc;
    std::string label; // its lines apart by '\n'
};

// The ticks from one instant to another (UTC seconds), at most most_ticks:
// local times at the finest step that yields no more, such as every 2 hours
// or each month's start. A label's second line gives the date (or the year)
// where it differs from that of the tick before.
std::vector<TimeTick> time_ticks(std::int64_t from, std::int64_t to, int most_ticks);

// "local time, CET (UTC+01:00)", with each change of the offset in the span
// and the local time from which the new one holds.
std::string time_axis_label(std::int64_t from, std::int64_t to);
