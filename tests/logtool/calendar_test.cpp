// SPDX-License-Identifier: MIT
// Days and wall clocks with no zone, and the start of a local day in zones
// whose clocks change at midnight as well as at night.
#include "logtool/time/local_calendar.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

namespace {

struct Wall {
    WallClock clock;
    std::int64_t seconds;
    const char* text; // date_clock_text with the seconds
};

TEST(WallClock, CountsAsUtcBothWaysAcrossCenturies) {
    for (const Wall& wall : std::vector<Wall>{
             {{1970, 1, 1, 0, 0, 0}, 0, "01.01.1970 00:00:00"},
             {{1969, 12, 31, 23, 59, 59}, -1, "31.12.1969 23:59:59"},
             {{2026, 3, 29, 2, 30, 0}, 1774751400, "29.03.2026 02:30:00"},
             {{2024, 2, 29, 12, 0, 0}, 1709208000, "29.02.2024 12:00:00"},
             {{9999, 12, 31, 23, 59, 59}, 253402300799, "31.12.9999 23:59:59"},
             {{999, 1, 2, 3, 4, 5}, -30641662555, "02.01.999 03:04:05"},
         }) {
        EXPECT_EQ(wall_seconds(wall.clock), wall.seconds) << wall.text;
        EXPECT_EQ(date_clock_text(wall_clock(wall.seconds), true), wall.text);
    }
}

TEST(WallClock, TextsLeaveOutTheSecondsOrTheYearWhereAsked) {
    const WallClock wall{2026, 3, 7, 9, 5, 7};
    EXPECT_EQ(date_clock_text(wall, false), "07.03.2026 09:05");
    EXPECT_EQ(clock_text(wall, false), "09:05");
    EXPECT_EQ(clock_text(wall, true), "09:05:07");
    EXPECT_EQ(day_month_text(wall), "07.03.");
}

TEST(DayText, IsTheIsoDateWithFourDigitsOfYear) {
    EXPECT_EQ(day_text(0), "1970-01-01");
    EXPECT_EQ(day_text(-1), "1969-12-31");
    EXPECT_EQ(day_text(days_of({2026, 3, 29})), "2026-03-29");
    EXPECT_EQ(day_text(days_of({9999, 12, 31})), "9999-12-31");
    EXPECT_EQ(day_text(days_of({999, 1, 2})), "0999-01-02");
}

struct DayStart {
    const char* zone;
    CivilDate date;
    std::int64_t utc;
};

TEST(StartOfLocalDay, IsMidnightOrTheMomentAfterASkippedOne) {
    for (const DayStart& day : std::vector<DayStart>{
             {"Europe/Berlin", {2026, 3, 29}, 1774738800},    // 00:00+01:00, the day of 23 hours
             {"Europe/Berlin", {2026, 10, 25}, 1792879200},   // 00:00+02:00, the day of 25 hours
             {"America/St_Johns", {2026, 1, 10}, 1768015800}, // 00:00-03:30
             {"America/Havana", {2026, 3, 8}, 1772946000},    // 01:00-04:00: midnight skipped
             {"America/Santiago", {2026, 9, 6}, 1788667200},  // 01:00-03:00: midnight skipped
             {"Asia/Beirut", {2026, 3, 29}, 1774735200},      // 01:00+03:00: midnight skipped
         }) {
        use_time_zone(day.zone);
        EXPECT_EQ(start_of_local_day(days_of(day.date)), day.utc) << day.zone;
    }
}

} // namespace
