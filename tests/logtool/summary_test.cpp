// SPDX-License-Identifier: MIT
// picdem-log summary: a row for each local day, in a zone with daylight
// saving time.
#include "tests/logtool/record_lines.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

namespace {

// Checks the CSV and table rows of picdem-log summary in Europe/Berlin, where a local day lasts
// 23, 24 or 25 hours. Each log is made from records ten minutes apart, written to a per-test
// folder and passed to the built tool. The expected rows follow from how the record values cycle
// and where midnight falls on each day.
const std::string tool = PICDEM_LOG;
// The header of every CSV answer; every CSV line ends in \r\n.
const std::string csv_header = "date,records,first,last,temperature_min_c,temperature_mean_c,"
                               "temperature_max_c,light_min,light_max,saturated,reconnections,"
                               "seconds_without_records\r\n";

// Records every ten minutes from one instant to another (not included), as
// the logger writes them; the temperature rises a tenth with each.
std::string records(std::int64_t from, std::int64_t to) {
    std::string text;
    int tenths = 200;
    // to is excluded, so 12:00 to 22:00 + 600 gives 61 records, the last at 22:00.
    for (std::int64_t t = from; t < to; t += 600) {
        // Temperature and light share one value, saturated when it divides by 7: 203, 210, …, 259
        // make 9 of the values 200 to 260.
        text += record_line(t, tenths, tenths, tenths % 7 == 0) + "\n";
        // The value runs from 200 to 300 and starts again at 200, 101 values a cycle. A day of 150
        // records therefore has a mean of (101 × 250 + 49 × 224) / 150 ≈ 241.5 tenths, shown as
        // 24.2 °C.
        tenths = tenths == 300 ? 200 : tenths + 1;
    }
    return text;
}

class Summary : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }

    TempFolder folder;
};

TEST_F(Summary, DaysFollowLocalMidnightWhenClocksGoForward) {
    // Four hours without records across midnight, the 23-hour day, and a
    // reconnection on it.
    const std::string log =
        records(local_seconds(2026, 3, 27, 12), local_seconds(2026, 3, 27, 22) + 600) +
        records(local_seconds(2026, 3, 28, 2), local_seconds(2026, 3, 29, 12)) +
        "# Sun Mar 29 12:00:00 CEST 2026\n# closed for retry\n# HOSTNAME: myhost\n" +
        records(local_seconds(2026, 3, 29, 12), local_seconds(2026, 3, 30, 0));
    const ProgramRun run = run_program({tool, "summary", "--csv", folder.write_file("a.log", log)});
    // The four hours from 22:00 to 02:00 split at midnight, 7200 seconds on each side. 29 March
    // has 23 hours: 66 records before the reconnection and 72 after it make 138. Its offset
    // changes from +01:00 to +02:00 between its first and last record.
    EXPECT_EQ(run.out, csv_header +
                           "2026-03-27,61,2026-03-27T12:00:00+01:00,2026-03-27T22:00:00+01:00,"
                           "20.0,23.0,26.0,200,260,9,0,7200\r\n"
                           "2026-03-28,132,2026-03-28T02:00:00+01:00,2026-03-28T23:50:00+01:00,"
                           "20.0,24.2,30.0,200,300,18,0,7200\r\n"
                           "2026-03-29,138,2026-03-29T00:00:00+01:00,2026-03-29T23:50:00+02:00,"
                           "20.0,24.9,29.6,200,296,20,1,0\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Summary, ADayWithoutRecordsWhenClocksGoBackLastsTwentyFiveHours) {
    // The trailing "\n" adds an empty line, the one of 13 reported as skipped beside the 12
    // records.
    const std::string log =
        records(local_seconds(2026, 10, 24, 12), local_seconds(2026, 10, 24, 13)) +
        records(local_seconds(2026, 10, 26, 0), local_seconds(2026, 10, 26, 1)) + "\n";
    const ProgramRun run = run_program({tool, "summary", "--csv", folder.write_file("b.log", log)});
    // 24 October gets 40200 seconds, from 12:50 to midnight, and the empty 25th gets 90000 for its
    // 25 hours. The 26th gets none: its first record is at midnight, and nothing after the log's
    // last record counts.
    EXPECT_EQ(run.out, csv_header +
                           "2026-10-24,6,2026-10-24T12:00:00+02:00,2026-10-24T12:50:00+02:00,"
                           "20.0,20.3,20.5,200,205,1,0,40200\r\n"
                           "2026-10-25,0,,,,,,,,0,0,90000\r\n"
                           "2026-10-26,6,2026-10-26T00:00:00+01:00,2026-10-26T00:50:00+01:00,"
                           "20.0,20.3,20.5,200,205,1,0,0\r\n");
    EXPECT_NE(run.err.find(": 1 of 13 lines skipped\n"), std::string::npos) << run.err;
}

TEST_F(Summary, TheTwentyFiveHourDayHasItsRecordsAndATableLinesThemUp) {
    // The whole 25-hour day: 150 records from 00:00 CEST to 23:50 CET.
    const std::string log = records(local_seconds(2026, 10, 25, 0), local_seconds(2026, 10, 26, 0));
    const std::string path = folder.write_file("c.log", log);
    const ProgramRun csv = run_program({tool, "summary", "--csv", path});
    EXPECT_NE(csv.out.find("\r\n2026-10-25,150,2026-10-25T00:00:00+02:00,"
                           "2026-10-25T23:50:00+01:00,"),
              std::string::npos)
        << csv.out;
    const ProgramRun table = run_program({tool, "summary", path});
    // The default table has no seconds, minimum light, saturated or reconnections column, all of
    // which the CSV has.
    EXPECT_EQ(table.out,
              "date        records  first   last  min \u00b0C  mean \u00b0C  max \u00b0C  "
              "max light  gaps h:mm\n"
              "2026-10-25      150  00:00  23:50    20.0     24.2    30.0        300"
              "       0:00\n");
}

} // namespace
