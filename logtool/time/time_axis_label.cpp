// SPDX-License-Identifier: MIT
#include "logtool/time/local_calendar.h"
#include "logtool/time/time_ticks.h"

#include <algorithm>

std::string time_axis_label(std::int64_t from, std::int64_t to) {
    // Spans longer than 800 days are not scanned for offset changes; they get the list of zones
    // below instead.
    constexpr std::int64_t longest_scan = 800 * seconds_per_day;
    constexpr std::size_t most_changes = 4;
    const std::vector<std::int64_t> changes =
        to - from <= longest_scan ? offset_changes(from, to) : std::vector<std::int64_t>{};
    const std::string first = zone_text(local_time(from));
    if (to - from <= longest_scan && changes.size() <= most_changes) {
        // With no changes this gives "local time, CET (UTC+01:00)"; each change adds its local
        // date, time and zone, such as ", from 29.03.2026 03:00 CEST (UTC+02:00)".
        std::string label = "local time" + std::string(changes.empty() ? ", " : ": ") + first;
        for (const std::int64_t change : changes) {
            const LocalTime local = local_time(change);
            label += ", from " + date_clock_text(local.wall, false) + " " + zone_text(local);
        }
        return label;
    }
    // Too many changes to list: the zones that the clock shows.
    std::vector<std::string> zones = {first};
    // The zone is sampled after half a year, after a year and at the end, capped at to, and
    // repeats are dropped: CET, then CEST, then CET again, then CEST gives "CET and CEST".
    for (const std::int64_t at : {from + 182 * seconds_per_day, from + 365 * seconds_per_day, to}) {
        const std::string zone = zone_text(local_time(std::min(at, to)));
        if (std::find(zones.begin(), zones.end(), zone) == zones.end()) {
            zones.push_back(zone);
        }
    }
    std::string label = "local time: " + zones.front();
    for (std::size_t i = 1; i < zones.size(); ++i) {
        // The last zone is joined with "and", the others with commas.
        label += (i + 1 == zones.size() ? " and " : ", ") + zones[i];
    }
    return label;
}
