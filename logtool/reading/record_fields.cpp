// SPDX-License-Identifier: MIT
// A line that starts with a digit, taken apart field by field, with what is
// wrong where it is no record.
#include "logtool/reading/log_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

namespace {

// The unit field must equal this text exactly; no other spelling of the unit is accepted.
constexpr std::string_view celsius = "\u00b0C";

// The fields in the order the logger writes them; each one ends in ';'.
enum Field { date, time_of_day, temperature, unit, light, flag, field_count };

// Indexed by Field and used when a field's ';' is missing and nothing is left of the line, so the
// line stopped right after the previous ';'. For example, "1.2.2026;" leaves an empty rest at the
// time field and gives "ends before the time field".
constexpr std::array<std::string_view, field_count> ends_before = {
    "incomplete record: ends before the date field",
    "incomplete record: ends before the time field",
    "incomplete record: ends before the temperature field",
    "incomplete record: ends before the unit field",
    "incomplete record: ends before the light field",
    "incomplete record: ends before the flag field",
};
// Used when text is left but has no ';'. For example, "1.2.2026;12:0" gives "ends in the time
// field".
constexpr std::array<std::string_view, field_count> ends_in = {
    "incomplete record: ends in the date field",        "incomplete record: ends in the time field",
    "incomplete record: ends in the temperature field", "incomplete record: ends in the unit field",
    "incomplete record: ends in the light field",       "incomplete record: ends in the flag field",
};

// An empty text is no number, so an empty field always fails.
bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The result of from_chars is not checked. Callers pass only runs of at most seven digits, which
// fit an int, so the whole text is read.
int to_int(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// A number as "%d" prints a non-negative value: at most max_digits digits and
// no leading zero. Gives -1 for anything else.
int plain_number(std::string_view text, std::size_t max_digits) {
    // With max_digits 2: "7" gives 7, "0" gives 0, "07" gives -1 (leading zero) and "123" gives -1
    // (too long).
    if (text.size() > max_digits || !all_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return -1;
    }
    return to_int(text);
}

// A number of exactly the given digits, leading zeros included ("%2.2i").
int padded_number(std::string_view text, std::size_t digits) {
    // With digits 2: "07" gives 7, while "7" and "007" give -1.
    return text.size() == digits && all_digits(text) ? to_int(text) : -1;
}

// Splits text at the first separator; false when there is none.
bool split(std::string_view whole, char separator, std::string_view& before,
           std::string_view& after) {
    const std::size_t at = whole.find(separator);
    if (at == std::string_view::npos) {
        return false;
    }
    before = whole.substr(0, at);
    after = whole.substr(at + 1);
    return true;
}

// Writes day, month and year into stamp even when it fails. Returns an empty view on success and
// the problem otherwise.
std::string_view parse_date(std::string_view text, WallClock& stamp) {
    constexpr std::string_view not_a_date = "date field is not day.month.year";
    std::string_view day;
    std::string_view month;
    std::string_view rest;
    if (!split(text, '.', day, rest) || !split(rest, '.', month, rest)) {
        return not_a_date;
    }
    stamp.day = plain_number(day, 2);
    stamp.month = plain_number(month, 2);
    // The year needs exactly four digits and no leading zero, so "0999" fails although it has four
    // digits.
    stamp.year = rest.empty() || rest[0] == '0' ? -1 : padded_number(rest, 4);
    if (stamp.day < 0 || stamp.month < 0 || stamp.year < 0) {
        return not_a_date;
    }
    // Catches what the digit checks let through: month 13, day 0, or "29.2.2025", for which ok()
    // is false.
    const std::chrono::year_month_day calendar{
        std::chrono::year{stamp.year}, std::chrono::month{static_cast<unsigned>(stamp.month)},
        std::chrono::day{static_cast<unsigned>(stamp.day)}};
    return calendar.ok() ? std::string_view{} : "date field is no date of the calendar";
}

// The hour is unpadded with at most two digits, while minute and second take exactly two.
// "9:05:07" passes; "09:05:07" and "9:5:07" fail, and so does a second of 60.
std::string_view parse_time(std::string_view text, WallClock& stamp) {
    std::string_view hour;
    std::string_view minute;
    std::string_view second;
    if (split(text, ':', hour, second) && split(second, ':', minute, second)) {
        stamp.hour = plain_number(hour, 2);
        stamp.minute = padded_number(minute, 2);
        stamp.second = padded_number(second, 2);
        if (stamp.hour >= 0 && stamp.hour < 24 && stamp.minute >= 0 && stamp.minute < 60 &&
            stamp.second >= 0 && stamp.second < 60) {
            return {};
        }
    }
    return "time field is not hour:minute:second";
}

// One tenth digit after the comma, with degrees from 0 to 511. "12,5" gives 125 tenths and "511,9"
// gives 5119. A minus sign fails all_digits.
std::string_view parse_temperature(std::string_view text, int& tenths) {
    std::string_view degrees_text;
    std::string_view fraction;
    if (split(text, ',', degrees_text, fraction)) {
        const int degrees = plain_number(degrees_text, 3);
        const int digit = padded_number(fraction, 1);
        if (degrees >= 0 && degrees <= 511 && digit >= 0) {
            tenths = degrees * 10 + digit;
            return {};
        }
    }
    return "temperature field is not degrees,tenths from 0,0 to 511,9";
}

// Only the exact text "-1" may be negative. "-2" makes plain_number give -1, which is below zero,
// so it is reported.
std::string_view parse_light(std::string_view text, std::int32_t& light) {
    light = text == "-1" ? -1 : plain_number(text, 7);
    if (text != "-1" && (light < 0 || light > 7864200)) {
        return "light field is not a value from -1 to 7864200";
    }
    return {};
}

// The flag sets saturated before it is checked. A bad flag discards the whole record, so saturated
// only stays true for "err".
std::string_view parse_field(Field field, std::string_view text, Record& record) {
    switch (field) {
    case date:
        return parse_date(text, record.stamp);
    case time_of_day:
        return parse_time(text, record.stamp);
    case temperature:
        return parse_temperature(text, record.temperature_tenths);
    case unit:
        return text == celsius ? std::string_view{} : "unit field is not \u00b0C";
    case light:
        return parse_light(text, record.light);
    case flag:
        record.saturated = text == "err";
        return text == "ok" || text == "err" ? std::string_view{}
                                             : "flag field is neither ok nor err";
    // The loop in parse_record_fields never passes field_count, so this case is never reached.
    case field_count:
        break;
    }
    return {};
}

// The record is left empty; only the problem text is carried.
LogLine malformed(std::string_view problem) {
    return {LineKind::malformed, {}, problem};
}

} // namespace

// Each field, the flag included, must end in ';', so a complete line ends in ';' and leaves
// nothing after six splits. "1.2.2026;9:05:07;12,5;°C;300;ok;" gives a record. The first problem
// found is the one reported.
LogLine parse_record_fields(std::string_view line) {
    Record record{};
    std::string_view rest = line;
    // Fields go in the logger's order. Date and time both write into record.stamp.
    for (int field = date; field < field_count; ++field) {
        std::string_view field_text;
        if (!split(rest, ';', field_text, rest)) {
            return malformed(rest.empty() ? ends_before[field] : ends_in[field]);
        }
        const std::string_view problem = parse_field(Field(field), field_text, record);
        if (!problem.empty()) {
            return malformed(problem);
        }
    }
    // For example, "…;ok;x" has all six fields but leaves "x".
    if (!rest.empty()) {
        return malformed("text after the flag field");
    }
    return {LineKind::record, record, {}};
}
