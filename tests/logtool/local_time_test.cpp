// SPDX-License-Identifier: MIT
#include "logtool/time/local_time.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

namespace {

// The ISO 8601 times of wall-clock times read one after the other, as the
// lines of one log.
std::vector<std::string> read_in_order(const std::vector<WallClock>& stamps) {
    std::vector<std::string> times;
    std::optional<Instant> previous;
    for (const WallClock& stamp : stamps) {
        // Each stamp is read with the instant before it, which is what tells apart the two
        // readings of an hour the clock shows twice; the first stamp has no instant before it.
        const Instant instant = local_instant(stamp, previous);
        times.push_back(iso8601(instant));
        previous = instant;
    }
    return times;
}

class Berlin : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }
};

TEST_F(Berlin, WinterAndSummerTimeCarryTheirOffsets) {
    EXPECT_EQ(read_in_order({{2013, 12, 14, 9, 5, 7}, {2026, 7, 15, 12, 0, 0}}),
              (std::vector<std::string>{"2013-12-14T09:05:07+01:00", "2026-07-15T12:00:00+02:00"}));
}

// Wall-clock times from 2:00 to 2:59:59 do not exist on this day. Each is read with the +01:00
// offset from before the change, so written with +02:00 it shows an hour later.
TEST_F(Berlin, SkippedHourIsReadWithTheOffsetBeforeTheChange) {
    EXPECT_EQ(read_in_order({{2026, 3, 29, 1, 59, 59},
                             {2026, 3, 29, 2, 0, 0},
                             {2026, 3, 29, 2, 30, 0},
                             {2026, 3, 29, 2, 59, 59}}),
              (std::vector<std::string>{"2026-03-29T01:59:59+01:00", "2026-03-29T03:00:00+02:00",
                                        "2026-03-29T03:30:00+02:00", "2026-03-29T03:59:59+02:00"}));
}

TEST_F(Berlin, LogAcrossTheChangeToSummerTimeIsOneSecondApart) {
    const Instant before = local_instant({2026, 3, 29, 1, 59, 59}, std::nullopt);
    const Instant after = local_instant({2026, 3, 29, 3, 0, 0}, before);
    // utc counts seconds, so the stamps 1:59:59 and 3:00:00 lie a single second apart.
    EXPECT_EQ(after.utc - before.utc, 1);
    EXPECT_EQ(iso8601(after), "2026-03-29T03:00:00+02:00");
}

// The first pass through 2:00 to 2:59:59 gets +02:00. The step back from 2:59:59 to 2:00:00 marks
// the second pass, at +01:00, and 3:00:00 after it stays at +01:00.
TEST_F(Berlin, RepeatedHourIsTheSecondOnceTheWallClockGoesBack) {
    EXPECT_EQ(read_in_order({{2026, 10, 25, 1, 59, 59},
                             {2026, 10, 25, 2, 0, 0},
                             {2026, 10, 25, 2, 59, 59},
                             {2026, 10, 25, 2, 0, 0},
                             {2026, 10, 25, 2, 30, 0},
                             {2026, 10, 25, 2, 59, 59},
                             {2026, 10, 25, 3, 0, 0}}),
              (std::vector<std::string>{"2026-10-25T01:59:59+02:00", "2026-10-25T02:00:00+02:00",
                                        "2026-10-25T02:59:59+02:00", "2026-10-25T02:00:00+01:00",
                                        "2026-10-25T02:30:00+01:00", "2026-10-25T02:59:59+01:00",
                                        "2026-10-25T03:00:00+01:00"}));
}

// Once 2:10 is read as the second pass, the later 2:40 keeps +01:00 even though the clock moved
// forward again.
TEST_F(Berlin, RepeatedHourStaysTheSecondAcrossAGapInTheLog) {
    EXPECT_EQ(read_in_order(
                  {{2026, 10, 25, 2, 50, 0}, {2026, 10, 25, 2, 10, 0}, {2026, 10, 25, 2, 40, 0}}),
              (std::vector<std::string>{"2026-10-25T02:50:00+02:00", "2026-10-25T02:10:00+01:00",
                                        "2026-10-25T02:40:00+01:00"}));
}

TEST_F(Berlin, RepeatedHourWithNothingBeforeItIsTheFirst) {
    EXPECT_EQ(iso8601(local_instant({2026, 10, 25, 2, 30, 0}, std::nullopt)),
              "2026-10-25T02:30:00+02:00");
}

// An instant from the day before does not count as a first pass through this hour.
TEST_F(Berlin, RepeatedHourAfterARecordOfTheDayBeforeIsTheFirst) {
    const Instant day_before = local_instant({2026, 10, 24, 2, 30, 0}, std::nullopt);
    EXPECT_EQ(iso8601(local_instant({2026, 10, 25, 2, 30, 0}, day_before)),
              "2026-10-25T02:30:00+02:00");
}

// 9:00 on this day has only one reading, so a clock going back from 9:05:07 changes nothing.
TEST_F(Berlin, ClockSetBackOutsideAChangeKeepsTheOnlyReading) {
    const Instant later = local_instant({2013, 12, 14, 9, 5, 7}, std::nullopt);
    EXPECT_EQ(iso8601(local_instant({2013, 12, 14, 9, 0, 0}, later)), "2013-12-14T09:00:00+01:00");
}

TEST(OtherZones, WesternOffsetsAreNegative) {
    use_time_zone("America/St_Johns");
    EXPECT_EQ(iso8601(local_instant({2026, 1, 10, 8, 0, 0}, std::nullopt)),
              "2026-01-10T08:00:00-03:30");
    use_time_zone("UTC");
    EXPECT_EQ(iso8601(local_instant({2026, 1, 10, 8, 0, 0}, std::nullopt)),
              "2026-01-10T08:00:00+00:00");
}

TEST(Iso8601, WritesTheLocalTimeOfTheInstant) {
    // An Instant holds seconds since 1970 in UTC, then the offset in seconds, so 0 with 3600 is
    // 01:00 local time.
    EXPECT_EQ(iso8601({0, 3600}), "1970-01-01T01:00:00+01:00");
    EXPECT_EQ(iso8601({-1, 0}), "1969-12-31T23:59:59+00:00");
    EXPECT_EQ(iso8601({1774746000, 7200}), "2026-03-29T03:00:00+02:00");
    // -3 * 3600 - 1800 = -12600 seconds, which takes midnight back to 20:30 of the day before.
    EXPECT_EQ(iso8601({0, -3 * 3600 - 1800}), "1969-12-31T20:30:00-03:30");
}

TEST(UtcOffsetText, ShowsSecondsOnlyWhereThereAreAny) {
    EXPECT_EQ(utc_offset_text(0), "+00:00");
    EXPECT_EQ(utc_offset_text(-16200), "-04:30");
    // 3208 seconds are 53 minutes and 28 seconds; the seconds part appears only because it is not
    // zero.
    EXPECT_EQ(utc_offset_text(3208), "+00:53:28");
}

} // namespace
