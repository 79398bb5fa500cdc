// SPDX-License-Identifier: MIT
#include "logtool/time/local_calendar.h"

#include <algorithm>
#include <cctype>

std::int64_t start_of_local_day(std::int64_t day) {
    // Without a previous instant, local_instant reads a midnight that occurs twice as its first
    // occurrence, and a skipped midnight with the offset in force before the change.
    const CivilDate date = civil_date(day * seconds_per_day);
    return local_instant({date.year, date.month, date.day, 0, 0, 0}, std::nullopt).utc;
}

std::string zone_text(const LocalTime& time) {
    const std::string offset = "UTC" + utc_offset_text(time.utc_offset);
    // Only an abbreviation that begins with a letter counts as a name: "+03" gives the offset
    // alone, and "UTC" is not repeated as "UTC (UTC+00:00)".
    const bool named =
        !time.zone.empty() && std::isalpha(static_cast<unsigned char>(time.zone[0])) != 0;
    return named && time.zone != "UTC" ? time.zone + " (" + offset + ")" : offset;
}

std::vector<std::int64_t> offset_changes(std::int64_t from, std::int64_t to) {
    constexpr std::int64_t look = 21600;
    std::vector<std::int64_t> changes;
    int offset = local_offset(from);
    for (std::int64_t at = from; at < to;) {
        const std::int64_t next = std::min(at + look, to);
        // Only the ends of each 6-hour step are compared, which relies on no more than one change
        // falling inside a step.
        if (local_offset(next) != offset) {
            std::int64_t before = at;
            std::int64_t after = next;
            // The search keeps before at the old offset and after at the new one until they are
            // one second apart, so after is the first second of the new offset.
            while (after - before > 1) {
                const std::int64_t middle = before + (after - before) / 2;
                (local_offset(middle) == offset ? before : after) = middle;
            }
            changes.push_back(after);
            // Later changes are measured against the new offset.
            offset = local_offset(after);
        }
        at = next;
    }
    return changes;
}
