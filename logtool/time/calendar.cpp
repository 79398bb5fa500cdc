// SPDX-License-Identifier: MIT
#include "logtool/time/calendar.h"

#include <chrono>

namespace {

// "07" for 7.
std::string two_digits(int value) {
    // Values from 0 to 9 get a leading zero; others pass unchanged, so 7 gives "07" and 12 gives
    // "12".
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

WallClock wall_clock(std::int64_t wall) {
    const CivilDate date = civil_date(wall);
    // day_of rounds down, so the second of the day is always in 0 to 86399, even before 1970: wall
    // -1 is day -1, second 86399, 23:59:59 on 1969-12-31.
    const std::int64_t second_of_day = wall - day_of(wall) * seconds_per_day;
    return {date.year,
            date.month,
            date.day,
            static_cast<int>(second_of_day / 3600),
            static_cast<int>(second_of_day / 60 % 60),
            static_cast<int>(second_of_day % 60)};
}

CivilDate civil_date(std::int64_t wall) {
    using namespace std::chrono;
    // std::chrono converts days since the epoch to a proleptic Gregorian year, month and day.
    const year_month_day date{sys_days{days{day_of(wall)}}};
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day()))};
}

std::string clock_text(const WallClock& wall, bool seconds) {
    return two_digits(wall.hour) + ":" + two_digits(wall.minute) +
           (seconds ? ":" + two_digits(wall.second) : "");
}

std::string day_month_text(const WallClock& wall) {
    return two_digits(wall.day) + "." + two_digits(wall.month) + ".";
}

std::string date_clock_text(const WallClock& wall, bool seconds) {
    return day_month_text(wall) + std::to_string(wall.year) + " " + clock_text(wall, seconds);
}
