// SPDX-License-Identifier: MIT
// The time stamps of a log as instants, in the time zone of the environment
// (TZ included), the zone's UTC offsets and local times at an instant, and
// their ISO 8601 text.
#pragma once

#include "logtool/time/calendar.h"

#include <cstdint>
#include <optional>
#include <string>

struct Instant {
    std::int64_t utc; // seconds since 1970-01-01 00:00:00 UTC
    int utc_offset;   // seconds east of UTC of the local time at that instant
};

struct LocalTime {
    WallClock wall;
    int utc_offset;
    std::string zone; // the abbreviation, such as "CET"; may be "+03"
};

// The zone's UTC offset at an instant, in seconds east of UTC.
int local_offset(std::int64_t utc);

// The local time at an instant, as wall seconds.
std::int64_t local_wall(std::int64_t utc);

LocalTime local_time(std::int64_t utc);

// The zone's UTC offset over the last hour of UTC asked for, when it does not
// change in that hour: a log's records then cost no call into the zone but
// one an hour.
struct OffsetCache {
    std::int64_t hour = 0; // its first second, UTC
    int utc_offset = 0;
    bool valid = false;
};

// The instant of a time stamp, given the instant of the record before it.
// A local time that occurs twice (clocks go back) is its first occurrence,
// unless that lies before the previous record: then it is the second one.
// A local time that does not occur (clocks go forward) is read with the UTC
// offset in force before the change: in Europe/Berlin 2:30 on the morning
// that summer time begins is 2:30+01:00, the instant shown as 3:30+02:00.
Instant local_instant(const WallClock& stamp, const std::optional<Instant>& previous,
                      OffsetCache& cache);
Instant local_instant(const WallClock& stamp, const std::optional<Instant>& previous);

// The local time that the instant shows at its own offset.
WallClock wall_clock(const Instant& instant);

// "2026-03-29T03:00:00+02:00": the local time at the instant, its offset.
std::string iso8601(const Instant& instant);

// "+02:00", or "+00:53:28" for an offset that is not whole minutes.
std::string utc_offset_text(int utc_offset);

// "2026-03-29" for days since 1970-01-01.
std::string day_text(std::int64_t day);
