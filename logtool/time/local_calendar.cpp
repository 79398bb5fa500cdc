// SPDX-License-Identifier: MIT
#include "logtool/time/local_calendar.h"

#include "logtool/time/local_time.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

namespace {

constexpr std::int64_t seconds_per_day = 86400;

std::tm broken_down(std::int64_t utc) {
    const auto t = static_cast<std::time_t>(utc);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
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
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(local.tm_gmtoff),
            local.tm_zone != nullptr ? local.tm_zone : ""};
}

CivilDate civil_date(std::int64_t wall) {
    using namespace std::chrono;
    const std::int64_t day = wall / seconds_per_day - (wall % seconds_per_day < 0 ? 1 : 0);
    const year_month_day date{sys_days{days{day}}};
    return {int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))};
}

std::int64_t days_of(const CivilDate& date) {
    using namespace std::chrono;
    const sys_days count{
        year_month_day{year{date.year}, month{unsigned(date.month)}, day{unsigned(date.day)}}};
    return count.time_since_epoch().count();
}

std::int64_t start_of_local_day(const CivilDate& date) {
    return local_instant({date.year, date.month, date.day, 0, 0, 0}, std::nullopt).utc;
}

std::string two_digits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string clock_text(const LocalTime& time, bool seconds) {
    return two_digits(time.hour) + ":" + two_digits(time.minute) +
           (seconds ? ":" + two_digits(time.second) : "");
}

std::string date_clock_text(const LocalTime& time) {
    return two_digits(time.date.day) + "." + two_digits(time.date.month) + "." +
           std::to_string(time.date.year) + " " + clock_text(time, false);
}

std::string zone_text(const LocalTime& time) {
    const std::string offset = "UTC" + utc_offset_text(time.utc_offset);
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
        if (local_offset(next) != offset) {
            std::int64_t before = at;
            std::int64_t after = next;
            while (after - before > 1) {
                const std::int64_t middle = before + (after - before) / 2;
                (local_offset(middle) == offset ? before : after) = middle;
            }
            changes.push_back(after);
            offset = local_offset(after);
        }
        at = next;
    }
    return changes;
}
