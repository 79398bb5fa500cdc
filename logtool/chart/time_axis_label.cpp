// SPDX-License-Identifier: MIT
#include "logtool/chart/local_calendar.h"
#include "logtool/chart/time_ticks.h"

#include <algorithm>

std::string time_axis_label(std::int64_t from, std::int64_t to) {
    constexpr std::int64_t sample = 21600; // a zone changes its offset at most once in two days
    constexpr std::int64_t day = 86400;
    constexpr std::int64_t longest_scan = 800 * day;
    constexpr std::size_t most_changes = 4;
    std::vector<std::int64_t> changes;
    int offset = local_offset(from);
    // Scanning happens only for spans of at most 800 days, in steps of 6 hours; for example, from
    // 0 to 20 hours it tests offsets at 6, 12, 18 and 20 hours.
    for (std::int64_t at = from; at < to && to - from <= longest_scan;) {
        const std::int64_t next = std::min(at + sample, to);
        if (local_offset(next) != offset) {
            std::int64_t before = at;
            std::int64_t after = next;
            // This bisection keeps before at the old offset and after at the new one until they
            // are one second apart, so after is the change's first second.
            while (after - before > 1) {
                const std::int64_t middle = before + (after - before) / 2;
                (local_offset(middle) == offset ? before : after) = middle;
            }
            changes.push_back(after);
            offset = local_offset(after);
        }
        at = next;
    }
    const std::string first = zone_text(local_time(from));
    // A listed label reads "local time: ZONE, from DATE ZONE" for each change; with no change it
    // reads "local time, ZONE".
    if (to - from <= longest_scan && changes.size() <= most_changes) {
        std::string label = "local time" + std::string(changes.empty() ? ", " : ": ") + first;
        for (const std::int64_t change : changes) {
            const LocalTime local = local_time(change);
            label += ", from " + date_clock_text(local) + " " + zone_text(local);
        }
        return label;
    }
    // Too many changes to list: the zones that the clock shows.
    std::vector<std::string> zones = {first};
    for (const std::int64_t at : {from + 182 * day, from + 365 * day, to}) {
        // Instants past to are clamped to to, and a zone seen before is skipped, so each zone
        // appears once.
        const std::string zone = zone_text(local_time(std::min(at, to)));
        if (std::find(zones.begin(), zones.end(), zone) == zones.end()) {
            zones.push_back(zone);
        }
    }
    std::string label = "local time: " + zones.front();
    for (std::size_t i = 1; i < zones.size(); ++i) {
        // Zones are joined with commas, and " and " before the last, giving "A, B and C".
        label += (i + 1 == zones.size() ? " and " : ", ") + zones[i];
    }
    return label;
}
