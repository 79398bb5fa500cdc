// SPDX-License-Identifier: MIT
// The daily summary of a log: one row per day of local time, the days
// without any record between the first and the last included, a run of
// several such days as one row.
#pragma once

#include "logtool/reading/log_reader.h"
#include "logtool/reading/step_median.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct DaySummary {
    long records = 0;
    std::optional<Instant> first;
    std::optional<Instant> last;
    int coldest_tenths = 0;
    int warmest_tenths = 0;
    std::int64_t tenths_sum = 0;
    std::optional<std::int32_t> darkest; // of the known light values
    std::optional<std::int32_t> brightest;
    long saturated = 0;
    long reconnections = 0;
    // Of the outages, where records lie more than three usual steps apart:
    // the time between the records either side that falls on this day.
    std::int64_t seconds_without_records = 0;
};

struct Summary {
    // By days since 1970-01-01, local time: the days with records, and those
    // on which an outage begins or ends.
    std::map<std::int64_t, DaySummary> days;
    // The whole days inside outages, as +1 where a run of them begins and -1
    // after its end, so that an outage of any length costs two entries. Runs
    // overlap once time has gone back.
    std::map<std::int64_t, int> outage_days;
    StepMedian steps;
    std::optional<Instant> previous;
};

void add_to_summary(Summary& summary, const LogEntry& entry);

// A row: one day, or a run of days without records (from < to).
struct SummaryRow {
    std::int64_t from;
    std::int64_t to;
    DaySummary day;
};

// The rows in date order; a single day without records is a day's row.
std::vector<SummaryRow> summary_rows(const Summary& summary);

// The summary as a table aligned for the eye, at most 80 columns wide unless
// wide (then with every column, and times to the second), or as RFC 4180
// CSV with CR LF line ends.
std::string summary_table(const Summary& summary, bool wide = false);
std::string summary_csv(const Summary& summary);
