// SPDX-License-Identifier: MIT
// The series of a stretch of the log at the resolution that the page asks
// for: a row per slot of time (the minutes in memory for long stretches,
// the records for short ones), or a row per record where there are no more
// records than points; a row without records wherever the line breaks.
#pragma once

#include "logtool/serve/history.h"
#include "logtool/serve/log_files_index.h"

#include <cstdint>
#include <vector>

struct SeriesRow {
    std::int64_t t_ms;      // the slot's start, or the record's instant
    std::uint32_t records;  // 0 in a row that breaks the line, whose values are null
    int coldest;            // tenths
    double mean_tenths;     //
    int warmest;            //
    std::int32_t darkest;   // -1 where no light value is known
    std::int32_t brightest; //
    std::uint32_t saturated;
};

struct Series {
    std::int64_t step_ms = 0; // of the slots; for records one by one, the usual step
    bool raw = false;         // a row per record
    std::vector<SeriesRow> rows;
    std::vector<std::int64_t> reconnections_ms; // after the record at that instant
};

// Most points a request may ask for, and least.
inline constexpr int most_points = 5000;
inline constexpr int least_points = 2;

// From from_ms to to_ms, both included, in about points rows. Takes the
// history's lock itself; reads files, without it, only for a stretch finer
// than a minute older than the records kept one by one.
Series make_series(const History& history, LogFilesIndex& files, std::int64_t from_ms,
                   std::int64_t to_ms, int points);
