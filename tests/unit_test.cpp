// SPDX-License-Identifier: MIT
// The pure pieces: the interval argument, the decoding of both replies and
// the text of the record line.
#include "logger/interval.h"
#include "logger/record.h"
#include "measure/decode.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Checks the pure helpers against tables of cases: parse_interval turning an argument into whole
// seconds, decode_temperature, decode_light and light_saturated turning reply bytes into values,
// and the record_* functions building one line in the shared buffer outstring. Each row pairs one
// input with its expected result, and each failure message prints that input so the failing row
// can be found. The record tests call record_clear first, because appends add to whatever
// outstring already holds.
TEST(Interval, ReadsLeadingDecimalNumberAndFallsBackToOneSecond) {
    struct Case {
        const char* arg;
        int seconds;
    };
    // The rows require that leading whitespace and one plus sign are skipped and that reading
    // stops at the first non-digit, so "2.5" gives 2. Anything not above zero falls back to 1, and
    // numbers beyond INT_MAX clamp to it however long they are. "+-3" and "- 3" count as no
    // number.
    const Case cases[] = {
        {"10", 10},
        {"1", 1},
        {"15s", 15},
        {"2.5", 2},
        {" 7", 7},
        {"\t\n 3", 3},
        {"+4", 4},
        {"0", 1},
        {"-5", 1},
        {"-0", 1},
        {"abc", 1},
        {"", 1},
        {"-h", 1},
        {"+-3", 1},
        {"- 3", 1},
        {"x12", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999999999999999999", INT_MAX},
        {"18446744073709551617", INT_MAX},
        {"-99999999999999999999999", 1},
        {"0000000000000000000000000000000042", 42},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_interval(c.arg), c.seconds) << "argument \"" << c.arg << "\"";
    }
}

TEST(Temperature, CutsTheFractionAtEachDivision) {
    struct Case {
        byte low, high;
        int tenths;
    };
    const Case cases[] = {
        {0x00, 0x00, 0},    {0x07, 0x00, 0},    {0x08, 0x00, 0},
        {0x18, 0x00, 1},    {0x40, 0x0B, 225},  {0x47, 0x0B, 225},
        {0xF8, 0x7F, 2559}, {0x00, 0x80, 2560}, {0xFF, 0xFF, 5119},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_temperature(c.low, c.high), c.tenths)
            << std::hex << "reply " << int{c.low} << " " << int{c.high};
    }
}

TEST(Light, ScalesByRangeAndSaturatesOnTheRawCount) {
    struct Case {
        byte low, high, range;
        int value;
        bool saturated;
    };
    // Rows with range 0, 6 and 255 expect -1 from decode_light, while light_saturated takes no
    // range and still judges the raw bytes alone.
    const Case cases[] = {
        {0x10, 0x27, 5, 10000, false},
        {0x10, 0x27, 4, 20000, false},
        {0x10, 0x27, 3, 40000, false},
        {0x10, 0x27, 2, 80000, false},
        {0x10, 0x27, 1, 1200000, false},
        {0x00, 0x00, 4, 0, false},
        {0xFF, 0x7C, 3, 127996, false},
        {0x00, 0x7D, 3, 128000, true},
        {0xFF, 0xFF, 1, 7864200, true},
        {0x00, 0x7D, 5, 32000, true},
        // No real range: value -1, the saturation test as for any other.
        {0x10, 0x27, 0, -1, false},
        {0x10, 0x27, 6, -1, false},
        {0x00, 0x7D, 255, -1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_light(c.low, c.high, c.range), c.value)
            << std::hex << "reply " << int{c.low} << " " << int{c.high} << " " << int{c.range};
        EXPECT_EQ(light_saturated(c.low, c.high), c.saturated)
            << std::hex << "reply " << int{c.low} << " " << int{c.high};
    }
}

// Only the date and clock fields are set, with the month made zero-based and the year counted from
// 1900 as struct tm requires. No normalisation runs, so the weekday and day of year stay zero.
std::tm local_time(int day, int month, int year, int hour, int minute, int second) {
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(RecordLine, FieldsAppendInOrder) {
    struct Case {
        std::tm time;
        int degrees, tenths, light;
        bool saturated;
        const char* line;
    };
    // The escape pair is split from the following "C" because a hex escape would otherwise swallow
    // the C as another hex digit. Every field ends with ';', and hours and days have no leading
    // zero while minutes and seconds always have two digits.
    const Case cases[] = {
        {local_time(1, 2, 2014, 0, 0, 5), 20, 0, 7, false,
         "1.2.2014;0:00:05;20,0;\xC2\xB0"
         "C;7;ok;"},
        {local_time(31, 12, 2013, 23, 59, 59), 511, 9, 7864200, true,
         "31.12.2013;23:59:59;511,9;\xC2\xB0"
         "C;7864200;err;"},
        {local_time(14, 12, 2013, 9, 5, 7), 23, 5, 1200, false,
         "14.12.2013;9:05:07;23,5;\xC2\xB0"
         "C;1200;ok;"},
        {local_time(9, 9, 2026, 10, 10, 0), 0, 0, -1, false,
         "9.9.2026;10:10:00;0,0;\xC2\xB0"
         "C;-1;ok;"},
    };
    for (const Case& c : cases) {
        record_clear();
        record_append_timestamp(c.time);
        record_append_temperature(c.degrees, c.tenths);
        record_append_light(c.light, c.saturated);
        EXPECT_STREQ(outstring, c.line);
    }
}

TEST(RecordLine, ClearingStartsANewLine) {
    record_clear();
    record_append_timestamp(local_time(1, 1, 2020, 1, 2, 3));
    record_append_temperature(21, 4);
    // Clearing after a partial line must leave only the second timestamp.
    record_clear();
    record_append_timestamp(local_time(2, 1, 2020, 1, 2, 9));
    EXPECT_STREQ(outstring, "2.1.2020;1:02:09;");
}

} // namespace
