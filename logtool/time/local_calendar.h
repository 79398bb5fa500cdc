// SPDX-License-Identifier: MIT
// Dates and clock times of the environment's zone at an instant, and the
// instant at which a local day begins: what the time axis is made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CivilDate {
    int year;
    int month;
    int day;
};

struct LocalTime {
    CivilDate date;
    int hour;
    int minute;
    int second;
    int utc_offset;
    std::string zone; // the abbreviation, such as "CET"; may be "+03"
};

int local_offset(std::int64_t utc);

// The instants in (from, to] at which the local offset changes: a zone
// changes it at most once in two days, so a look every 6 hours finds each
// change, which a search then places to the second.
std::vector<std::int64_t> offset_changes(std::int64_t from, std::int64_t to);

// The local time at an instant counted as seconds since 1970 as if it were UTC.
std::int64_t local_wall(std::int64_t utc);

LocalTime local_time(std::int64_t utc);

// The date of a wall time as local_wall counts it.
CivilDate civil_date(std::int64_t wall);

// Days since 1970-01-01.
std::int64_t days_of(const CivilDate& date);

// The instant of the local midnight that begins the date, or where the zone
// skips midnight, the moment after the skipped time.
std::int64_t start_of_local_day(const CivilDate& date);

// "07" for 7.
std::string two_digits(int value);

// "09:05", or "09:05:07" with the seconds.
std::string clock_text(const LocalTime& time, bool seconds);

// "27.03.2026 09:05".
std::string date_clock_text(const LocalTime& time);

// "CET (UTC+01:00)", or "UTC+03:00" where the zone's abbreviation is a number.
std::string zone_text(const LocalTime& time);
