// SPDX-License-Identifier: MIT
// Dates and clock times with no time zone: a log's stamps and a calendar's
// days before a zone gives them instants, counted as seconds since 1970 as
// if they were UTC (wall seconds), and their text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

inline constexpr std::int64_t seconds_per_day = 86400;

// A local date and time as the logger wrote it, with no time zone.
struct WallClock {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

struct CivilDate {
    int year;
    int month;
    int day;
};

// Days since 1970-01-01. Inline, as wall_seconds and day_of: every record
// goes through them.
inline std::int64_t days_of(const CivilDate& date) {
    using namespace std::chrono;
    const sys_days count{year_month_day{year{date.year}, month{static_cast<unsigned>(date.month)},
                                        day{static_cast<unsigned>(date.day)}}};
    return count.time_since_epoch().count();
}

// A wall clock as wall seconds, and back.
inline std::int64_t wall_seconds(const WallClock& wall) {
    return days_of({wall.year, wall.month, wall.day}) * seconds_per_day +
           std::int64_t{wall.hour} * 3600 + std::int64_t{wall.minute} * 60 + wall.second;
}
WallClock wall_clock(std::int64_t wall);

// The day since 1970-01-01 of wall seconds, and its date.
inline std::int64_t day_of(std::int64_t wall) {
    return wall / seconds_per_day - (wall % seconds_per_day < 0 ? 1 : 0);
}
CivilDate civil_date(std::int64_t wall);

// "09:05", or "09:05:07" with the seconds.
std::string clock_text(const WallClock& wall, bool seconds);

// "27.03.", the date without its year, as a chart's labels show it.
std::string day_month_text(const WallClock& wall);

// "27.03.2026 09:05", or "27.03.2026 09:05:07" with the seconds.
std::string date_clock_text(const WallClock& wall, bool seconds);
