// SPDX-License-Identifier: MIT
#include "tests/logtool/record_lines.h"

#include <array>
#include <cstdio>
#include <ctime>

// Builds the pieces of a logger record line: instants from local times and back to the
// day.month.year;h:mm:ss; stamp, the temperature field with readings below zero shifted up, and
// the whole line with "err" for saturated readings.
std::int64_t local_seconds(int year, int month, int day, int hour, int minute) {
    std::tm broken_down{};
    broken_down.tm_year = year - 1900;
    broken_down.tm_mon = month - 1;
    broken_down.tm_mday = day;
    broken_down.tm_hour = hour;
    broken_down.tm_min = minute;
    // -1 leaves it to mktime to decide whether summer time applies.
    broken_down.tm_isdst = -1;
    return std::mktime(&broken_down);
}

std::string record_stamp(std::int64_t utc) {
    const auto t = static_cast<std::time_t>(utc);
    std::tm local{};
    localtime_r(&t, &local);
    std::array<char, 64> stamp{};
    std::snprintf(stamp.data(), stamp.size(), "%d.%d.%d;%d:%02d:%02d;", local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec);
    return stamp.data();
}

int tenths_as_logged(int tenths) {
    // Example: -1.5 degrees is -15 tenths, logged as 5105 and written "510,5" by record_line.
    return tenths < 0 ? tenths + 5120 : tenths;
}

std::string record_line(std::int64_t utc, int logged_tenths, std::int32_t light, bool saturated) {
    return record_stamp(utc) + std::to_string(logged_tenths / 10) + "," +
           std::to_string(logged_tenths % 10) + ";\u00b0C;" + std::to_string(light) + ";" +
           (saturated ? "err" : "ok") + ";";
}
