// SPDX-License-Identifier: MIT
#include "logtool/summary/summary.h"

#include "logtool/time/local_calendar.h"

#include <algorithm>
#include <iterator>

namespace {

std::int64_t local_day(const Instant& instant) {
    // The day number comes from UTC shifted by the record's own offset, so each record counts on
    // its local calendar day.
    return day_of(instant.utc + instant.utc_offset);
}

// Puts the time between two records down to the days it falls on: the days
// at either end get their share, the whole days between become a run, so
// that a jump of centuries costs no more than one of hours.
void add_outage(Summary& summary, const Instant& from, const Instant& to) {
    const std::int64_t first = local_day(from);
    // The max keeps last from falling before first when time runs backwards.
    const std::int64_t last = std::max(local_day(to), first);
    if (first == last) {
        summary.days[first].seconds_without_records += to.utc - from.utc;
        return;
    }
    // The first day gets the time from `from` to its next local midnight, and the last day gets
    // the time from its start to `to`. Both are clamped at 0.
    summary.days[first].seconds_without_records +=
        std::max<std::int64_t>(start_of_local_day(first + 1) - from.utc, 0);
    summary.days[last].seconds_without_records +=
        std::max<std::int64_t>(to.utc - start_of_local_day(last), 0);
    // This is a difference array. For an outage from day 10 to day 14, it adds +1 at day 11 and -1
    // at day 14, so days 11, 12 and 13 each count one whole outage. Adjacent days have no whole
    // days between them.
    if (last - first > 1) {
        ++summary.outage_days[first + 1];
        --summary.outage_days[last];
    }
}

// Collects the rows, closing a run of days without records where it ends.
struct RowMaker {
    std::vector<SummaryRow> rows;
    std::optional<SummaryRow> run;

    // Extends the open run to `to`, and adds the outage count times the seconds of the days
    // from..to. The run keeps the `from` of its first call.
    void add_empty(std::int64_t from, std::int64_t to, int outages) {
        const std::int64_t seconds =
            outages * (start_of_local_day(to + 1) - start_of_local_day(from));
        if (!run) {
            run = SummaryRow{from, to, {}};
        }
        run->to = to;
        run->day.seconds_without_records += seconds;
    }

    void close_run() {
        if (run) {
            rows.push_back(*run);
            run.reset();
        }
    }
};

} // namespace

void add_to_summary(Summary& summary, const LogEntry& entry) {
    if (summary.previous) {
        const std::int64_t step = entry.time.utc - summary.previous->utc;
        add_step(summary.steps, step);
        // The step is added before usual_step is read, so this step counts toward the usual one.
        // Only a step over three times the usual one is an outage.
        if (step > 3 * usual_step(summary.steps)) {
            add_outage(summary, *summary.previous, entry.time);
        }
    }
    summary.previous = entry.time;
    // Mostly the day of the record before, the last one so far: no search.
    const std::int64_t today = local_day(entry.time);
    // A lookup through operator[] is needed only when the record's day is not the newest day so
    // far; that lookup inserts a new day.
    const auto last = summary.days.empty() ? summary.days.end() : std::prev(summary.days.end());
    DaySummary& day =
        last != summary.days.end() && last->first == today ? last->second : summary.days[today];
    const Record& record = entry.record;
    // The first record of a day seeds the extremes, so that min and max start from a real value.
    if (day.records == 0) {
        day.first = entry.time;
        day.last = entry.time;
        day.coldest_tenths = record.temperature_tenths;
        day.warmest_tenths = record.temperature_tenths;
    }
    ++day.records;
    // The earliest and latest records are compared by UTC, so out-of-order records still give the
    // right ends.
    day.first = entry.time.utc < day.first->utc ? entry.time : *day.first;
    day.last = entry.time.utc > day.last->utc ? entry.time : *day.last;
    day.coldest_tenths = std::min(day.coldest_tenths, record.temperature_tenths);
    day.warmest_tenths = std::max(day.warmest_tenths, record.temperature_tenths);
    day.tenths_sum += record.temperature_tenths;
    // A negative light counts as no reading. value_or lets the first reading seed darkest and
    // brightest.
    if (record.light >= 0) {
        day.darkest = std::min(day.darkest.value_or(record.light), record.light);
        day.brightest = std::max(day.brightest.value_or(record.light), record.light);
    }
    day.saturated += record.saturated ? 1 : 0;
    day.reconnections += entry.reconnections;
}

std::vector<SummaryRow> summary_rows(const Summary& summary) {
    // The keys are every day with records plus every day where the outage count changes, sorted
    // and with duplicates removed.
    std::vector<std::int64_t> keys;
    std::transform(summary.days.begin(), summary.days.end(), std::back_inserter(keys),
                   [](const auto& each) { return each.first; });
    std::transform(summary.outage_days.begin(), summary.outage_days.end(), std::back_inserter(keys),
                   [](const auto& each) { return each.first; });
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    RowMaker maker;
    int outages = 0; // that take in the whole of the days from cursor on
    // cursor is the first day not yet placed in a row.
    std::int64_t cursor = keys.empty() ? 0 : keys.front();
    for (const std::int64_t key : keys) {
        // When the days cursor..key-1 have no records, they join the open run if an outage covers
        // them. Otherwise the gap ends the run.
        if (key > cursor) {
            if (outages > 0) {
                maker.add_empty(cursor, key - 1, outages);
            } else {
                maker.close_run();
            }
        }
        const auto delta = summary.outage_days.find(key);
        // A change starting at this key applies to this day itself. For example, with records on
        // days 10 and 14 and an outage between them, key 11 raises the count to 1 and key 14
        // brings it back to 0.
        outages += delta == summary.outage_days.end() ? 0 : delta->second;
        const auto day = summary.days.find(key);
        cursor = key;
        // A day with records ends any run and gets its own row, plus its whole-day outage seconds.
        // In the example, the keys give rows 10, a run over 11 to 13, then 14.
        if (day != summary.days.end()) {
            maker.close_run();
            SummaryRow row{key, key, day->second};
            row.day.seconds_without_records +=
                outages * (start_of_local_day(key + 1) - start_of_local_day(key));
            maker.rows.push_back(row);
            // A key that only changes the count leaves cursor at that key, so the next gap still
            // includes that day.
            cursor = key + 1;
        }
    }
    // A run still open after the last key is kept as the final row.
    maker.close_run();
    return maker.rows;
}
