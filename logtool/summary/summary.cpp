// SPDX-License-Identifier: MIT
#include "logtool/summary/summary.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::int64_t seconds_per_day = 86400;

std::int64_t local_day(const Instant& instant) {
    const std::int64_t local = instant.utc + instant.utc_offset;
    return local / seconds_per_day - (local % seconds_per_day < 0 ? 1 : 0);
}

// The instant at which the local day begins: its midnight, or where the zone
// skips midnight, the moment after the skipped time.
std::int64_t start_of_day(std::int64_t day) {
    using namespace std::chrono;
    const year_month_day date{sys_days{days{day}}};
    const WallClock midnight{
        int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())), 0, 0, 0};
    return local_instant(midnight, std::nullopt).utc;
}

// Puts the time between two records down to the days it falls on.
void add_outage(Summary& summary, const Instant& from, const Instant& to) {
    std::int64_t day = local_day(from);
    std::int64_t start = from.utc;
    while (start < to.utc) {
        const std::int64_t end = std::min(to.utc, start_of_day(day + 1));
        summary.days[day].seconds_without_records += std::max<std::int64_t>(end - start, 0);
        start = std::max(start, end);
        ++day;
    }
}

} // namespace

void add_to_summary(Summary& summary, const LogEntry& entry) {
    if (summary.previous) {
        const std::int64_t step = entry.time.utc - summary.previous->utc;
        add_step(summary.steps, step);
        if (step > 3 * usual_step(summary.steps)) {
            add_outage(summary, *summary.previous, entry.time);
        }
    }
    summary.previous = entry.time;
    DaySummary& day = summary.days[local_day(entry.time)];
    const Record& record = entry.record;
    if (day.records == 0) {
        day.first = entry.time;
        day.coldest_tenths = record.temperature_tenths;
        day.warmest_tenths = record.temperature_tenths;
    }
    ++day.records;
    day.first = entry.time.utc < day.first->utc ? entry.time : *day.first;
    day.last = !day.last || entry.time.utc > day.last->utc ? entry.time : *day.last;
    day.coldest_tenths = std::min(day.coldest_tenths, record.temperature_tenths);
    day.warmest_tenths = std::max(day.warmest_tenths, record.temperature_tenths);
    day.tenths_sum += record.temperature_tenths;
    if (record.light >= 0) {
        day.darkest = std::min(day.darkest.value_or(record.light), record.light);
        day.brightest = std::max(day.brightest.value_or(record.light), record.light);
    }
    day.saturated += record.saturated ? 1 : 0;
    day.reconnections += entry.reconnections;
}

std::string day_text(std::int64_t day) {
    return iso8601({day * seconds_per_day, 0}).substr(0, 10);
}
