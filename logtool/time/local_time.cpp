// SPDX-License-Identifier: MIT
#include "logtool/time/local_time.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace {

std::tm broken_down(std::int64_t utc) {
    const auto t = static_cast<std::time_t>(utc);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// A zone changes its offset at most once in two days, so an offset that
// holds at both ends of an hour holds all through it.
int offset_at(std::int64_t utc, OffsetCache& cache) {
    constexpr std::int64_t hour = 3600;
    if (cache.valid && utc >= cache.hour && utc - cache.hour < hour) {
        return cache.utc_offset;
    }
    const std::int64_t start = utc - (utc % hour + hour) % hour;
    const int offset = local_offset(start);
    if (local_offset(start + hour - 1) != offset) {
        return local_offset(utc);
    }
    cache = {start, offset, true};
    return offset;
}

// The instant that shows this wall time with this offset, if the zone uses
// the offset then.
std::optional<std::int64_t> with_offset(std::int64_t wall, int offset, OffsetCache& cache) {
    const std::int64_t utc = wall - offset;
    return offset_at(utc, cache) == offset ? std::optional{utc} : std::nullopt;
}

} // namespace

int local_offset(std::int64_t utc) {
    return static_cast<int>(broken_down(utc).tm_gmtoff);
}

std::int64_t local_wall(std::int64_t utc) {
    return utc + local_offset(utc);
}

LocalTime local_time(std::int64_t utc) {
    const std::tm local = broken_down(utc);
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
             local.tm_sec},
            static_cast<int>(local.tm_gmtoff),
            local.tm_zone != nullptr ? local.tm_zone : ""};
}

Instant local_instant(const WallClock& stamp, const std::optional<Instant>& previous,
                      OffsetCache& cache) {
    const std::int64_t wall = wall_seconds(stamp);
    // The common case, one call into the zone: the previous record's offset
    // still holds and time has not gone back. Where the wall time occurs
    // twice this agrees with the rule below.
    if (previous) {
        const auto utc = with_offset(wall, previous->utc_offset, cache);
        if (utc && *utc >= previous->utc) {
            return {*utc, previous->utc_offset};
        }
    }
    // The offsets in force either side of any change near this time: a zone
    // changes its offset at most once in two days.
    const int before = offset_at(wall - seconds_per_day, cache);
    const int after = offset_at(wall + seconds_per_day, cache);
    auto first = with_offset(wall, before, cache);
    auto second = with_offset(wall, after, cache);
    if (first && second && *second < *first) {
        std::swap(first, second);
    }
    if (first && second && *first != *second) {
        const bool goes_back = previous && *first < previous->utc;
        const std::int64_t utc = goes_back ? *second : *first;
        return {utc, offset_at(utc, cache)};
    }
    if (first || second) {
        const std::int64_t utc = first ? *first : *second;
        return {utc, offset_at(utc, cache)};
    }
    const std::int64_t utc = wall - before;
    return {utc, offset_at(utc, cache)};
}

Instant local_instant(const WallClock& stamp, const std::optional<Instant>& previous) {
    OffsetCache cache;
    return local_instant(stamp, previous, cache);
}

std::string utc_offset_text(int utc_offset) {
    const char sign = utc_offset < 0 ? '-' : '+';
    const int magnitude = utc_offset < 0 ? -utc_offset : utc_offset;
    std::array<char, 16> text{};
    if (magnitude % 60 == 0) {
        std::snprintf(text.data(), text.size(), "%c%02d:%02d", sign, magnitude / 3600,
                      magnitude / 60 % 60);
    } else {
        std::snprintf(text.data(), text.size(), "%c%02d:%02d:%02d", sign, magnitude / 3600,
                      magnitude / 60 % 60, magnitude % 60);
    }
    return text.data();
}

WallClock wall_clock(const Instant& instant) {
    return wall_clock(instant.utc + instant.utc_offset);
}

std::string iso8601(const Instant& instant) {
    const WallClock wall = wall_clock(instant);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d", wall.year, wall.month,
                  wall.day, wall.hour, wall.minute, wall.second);
    return text.data() + utc_offset_text(instant.utc_offset);
}

std::string day_text(std::int64_t day) {
    return iso8601({day * seconds_per_day, 0}).substr(0, 10);
}
