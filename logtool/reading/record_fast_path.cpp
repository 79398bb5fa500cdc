// SPDX-License-Identifier: MIT
#include "logtool/reading/record_fast_path.h"

#include <chrono>

namespace {

struct Cursor {
    const char* at;
    const char* end;
};

// Reads min_digits to max_digits digits, with no leading zero unless padded.
inline bool read_number(Cursor& cursor, int min_digits, int max_digits, bool padded, int& value) {
    const char* const start = cursor.at;
    int number = 0;
    // The unsigned cast turns bytes below '0' into large values, so one comparison checks both
    // ends of the digit range; reading stops after max_digits, so "123" with two at most gives 12
    // and leaves the cursor on "3".
    while (cursor.at < cursor.end && cursor.at - start < max_digits &&
           static_cast<unsigned>(*cursor.at - '0') < 10) {
        number = number * 10 + (*cursor.at - '0');
        ++cursor.at;
    }
    const auto digits = cursor.at - start;
    // Unpadded, "05" is refused while "0" and "5" pass; padded, "05" gives 5.
    if (digits < min_digits || (!padded && digits > 1 && *start == '0')) {
        return false;
    }
    value = number;
    return true;
}

// Byte by byte: the texts are a few bytes long, too short for memcmp to pay.
inline bool read_text(Cursor& cursor, std::string_view text) {
    // The length check comes first, so the loop never reads past the end of the line.
    if (static_cast<std::size_t>(cursor.end - cursor.at) < text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (cursor.at[i] != text[i]) {
            return false;
        }
    }
    cursor.at += text.size();
    return true;
}

bool is_calendar_date(const WallClock& stamp) {
    if (stamp.month < 1 || stamp.month > 12 || stamp.day < 1) {
        return false;
    }
    // Every month has 28 days, so only days 29 to 31 need the calendar check: 29.2.2023 fails it,
    // 29.2.2024 passes.
    return stamp.day <= 28 ||
           std::chrono::year_month_day{std::chrono::year{stamp.year},
                                       std::chrono::month{static_cast<unsigned>(stamp.month)},
                                       std::chrono::day{static_cast<unsigned>(stamp.day)}}
               .ok();
}

// A stamp such as "7.3.2024;9:05:00;": day and month unpadded, a four-digit year not starting with
// 0, and minutes and seconds padded to two digits.
bool read_stamp(Cursor& cursor, WallClock& stamp) {
    return read_number(cursor, 1, 2, false, stamp.day) && read_text(cursor, ".") &&
           read_number(cursor, 1, 2, false, stamp.month) && read_text(cursor, ".") &&
           cursor.at < cursor.end && *cursor.at != '0' &&
           read_number(cursor, 4, 4, true, stamp.year) && read_text(cursor, ";") &&
           read_number(cursor, 1, 2, false, stamp.hour) && read_text(cursor, ":") &&
           read_number(cursor, 2, 2, true, stamp.minute) && read_text(cursor, ":") &&
           read_number(cursor, 2, 2, true, stamp.second) && read_text(cursor, ";") &&
           stamp.hour < 24 && stamp.minute < 60 && stamp.second < 60 && is_calendar_date(stamp);
}

bool read_light(Cursor& cursor, std::int32_t& light) {
    if (read_text(cursor, "-1;")) {
        light = -1;
        return true;
    }
    int value = 0;
    // Light is -1 or an unpadded number up to 7864200, followed by ";".
    if (!read_number(cursor, 1, 7, false, value) || value > 7864200 || !read_text(cursor, ";")) {
        return false;
    }
    light = value;
    return true;
}

} // namespace

bool read_common_record(std::string_view line, Record& record) {
    Cursor cursor{line.data(), line.data() + line.size()};
    int degrees = 0;
    int tenth = 0;
    // On false, record may already hold part of the stamp or the light.
    if (!read_stamp(cursor, record.stamp) || !read_number(cursor, 1, 3, false, degrees) ||
        degrees > 511 || !read_text(cursor, ",") || !read_number(cursor, 1, 1, true, tenth) ||
        !read_text(cursor, ";\u00b0C;") || !read_light(cursor, record.light)) {
        return false;
    }
    // "21,5" gives 21 * 10 + 5 = 215 tenths.
    record.temperature_tenths = degrees * 10 + tenth;
    // A record ends in "err;", which marks it saturated, or in "ok;", and nothing may follow.
    record.saturated = read_text(cursor, "err;");
    return (record.saturated || read_text(cursor, "ok;")) && cursor.at == cursor.end;
}
