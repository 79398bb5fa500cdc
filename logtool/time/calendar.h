// SPDX-License-Identifier: MIT
// Dates and clock times with no time zone: a log's stamps and a calendar's
// days before a zone gives them instants, counted as seconds since 1970 as
// if they were UTC (wall seconds), and their text.
#pragma once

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

// A wall clock as wall seconds, and back.
std::int64_t wall_seconds(const WallClock& wall);
WallClock wall_clock(std::int64_t wall);

// The day since 1970-01-01 of wall seconds, and its date.
std::int64_t day_of(std::int64_t wall);
CivilDate civil_date(std::int64_t wall);

// Days since 1970-01-01.
std::int64_t days_of(const CivilDate& date);

// "09:05", or "09:05:07" with the seconds.
std::string clock_text(const WallClock& wall, bool seconds);

// "27.03.", the date without its year, as a chart's labels show it.
std::string day_month_text(const WallClock& wall);

// "27.03.2026 09:05", or "27.03.2026 09:05:07" with the seconds.
std::string date_clock_text(const WallClock& wall, bool seconds);
