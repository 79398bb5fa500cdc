// SPDX-License-Identifier: MIT
// picdem-log summary on a terminal: 80 columns for real logs, the other
// columns in the wide table, and days without records folded into runs, so
// that a date that jumps by centuries costs a few rows.
#include "logtool/summary/summary.h"
#include "tests/logtool/record_lines.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks the layout of picdem-log's summary output, by running the built tool on logs written to a
// per-test temporary folder or by calling the summary functions directly. One test measures each
// line of the default table in terminal columns against 80. Another compares the wide table for a
// single day that has every column. A third checks how days without records are folded when dates
// jump far ahead or back. The suite sets Europe/Berlin first, so day boundaries and the 25-hour
// day of 25 October 2026 are the same wherever it runs.
const std::string tool = PICDEM_LOG;

// A record line at the local time of an instant.
std::string record_at(std::int64_t utc, const std::string& rest) {
    return record_stamp(utc) + rest + "\n";
}

// Every column at its widest: a record a second through the 25-hour day,
// below zero and at the sensor's top, saturated in the range of factor 120,
// a reconnection every 15 minutes, and a long gap.
std::string widest_day() {
    std::string log;
    // Local midnight of 25 October 2026, so 25 × 3600 seconds end at the next local midnight of
    // that 25-hour day.
    const std::int64_t from = local_seconds(2026, 10, 25, 0);
    for (std::int64_t t = from; t < from + std::int64_t{25} * 3600; ++t) {
        // Each instant divisible by 900 gets a reconnection block, also inside the gap below, so
        // the reconnection count does not depend on which seconds have records.
        if (t % 900 == 0) {
            log += "# Sun Oct 25 12:00:00 CET 2026\n# closed for retry\n";
        }
        // Seconds from the 20th hour through the end of the 24th, both ends included, get no
        // record, which leaves a gap of 4 × 3600 + 1 = 14401 seconds.
        if (t < from + std::int64_t{20} * 3600 || t > from + std::int64_t{24} * 3600) {
            // Even instants get the first line and odd instants the second, so both kinds of
            // record fall in every hour that has records.
            log += record_at(t, t % 2 == 0 ? "472,0;\u00b0C;7864200;err;" : "125,0;\u00b0C;1;ok;");
        }
    }
    return log;
}

std::size_t display_width(const std::string& line) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one column per code
    // point: "°C" is three bytes and two columns.
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

class SummaryLayout : public testing::Test {
  protected:
    // Runs once before the suite's tests, so every test, and each program they start, reads times
    // in Europe/Berlin.
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }

    // A fresh folder for each test, removed with its files when the test ends.
    TempFolder folder;
};

TEST_F(SummaryLayout, FitsEightyColumnsForRealLogs) {
    struct Log {
        const char* what;
        std::vector<std::string> sample_args; // of make-sample-log, or the widest day
    };
    const std::vector<Log> logs = {
        {"three days, a record a minute", {}},
        {"a year, a record every ten minutes", {"365", "600"}},
        {"a winter month of another seed, a record every 5 s",
         {"--seed", "7", "--from", "2026-12-20", "31", "5"}},
        {"the widest day", {"widest"}},
    };
    for (const Log& log : logs) {
        std::string content;
        // The one-element list {"widest"} is a marker rather than arguments: it selects widest_day
        // instead of a run of make-sample-log.
        if (log.sample_args == std::vector<std::string>{"widest"}) {
            content = widest_day();
        } else {
            // The program's own path goes first as argv[0], since run_program spawns argv[0] as a
            // path.
            std::vector<std::string> argv = {MAKE_SAMPLE_LOG};
            argv.insert(argv.end(), log.sample_args.begin(), log.sample_args.end());
            const ProgramRun sample = run_program(argv);
            ASSERT_EQ(sample.status, 0) << log.what << sample.err;
            content = sample.out;
        }
        // Without --csv the tool prints the default table, the layout that must fit in 80 columns.
        const ProgramRun run = run_program({tool, "summary", folder.write_file("a.log", content)});
        ASSERT_EQ(run.status, 0) << log.what << run.err;
        std::size_t lines = 0;
        // Each pass takes the text up to the next newline as one line and counts it, then moves at
        // past that newline.
        for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1, ++lines) {
            const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
            EXPECT_LE(display_width(line), 80U) << log.what << ":\n" << line;
        }
        // More than one line means at least a header and one row below it.
        EXPECT_GT(lines, 1U) << log.what;
    }
}

TEST_F(SummaryLayout, TheWideTableHasEveryColumnAndTheSeconds) {
    ::Summary summary;
    LogEntry entry;
    // Only the first entry is cold (-55 tenths, -5.5 °C), bright and saturated, because the loop
    // replaces the record after the first add.
    entry.record = {{}, -55, 7864200, true};
    entry.reconnections = 2;
    // 09:00:07 local time; the next three records follow a minute apart.
    const std::int64_t from = local_seconds(2026, 3, 27, 9) + 7;
    for (const std::int64_t utc :
         {from, from + 60, from + 120, from + 180, local_seconds(2026, 3, 27, 21)}) {
        entry.time = {utc, 3600};
        // reconnections stays 2 for every add and the row shows 10, so each add counts the entry's
        // reconnections again.
        add_to_summary(summary, entry);
        // From the second entry on: 12.5 °C, light 3, not saturated, so the mean is (-55 + 4 ×
        // 125) / 5 = 89 tenths, 8.9.
        entry.record = {{}, 125, 3, false};
    }
    // true asks for the wide table, with seconds in the times. Its gap 11:56:53 is 21:00:00 minus
    // 09:03:07: the minute steps add nothing, and neither do the hours before the first record or
    // after the last.
    EXPECT_EQ(summary_table(summary, true),
              "date        records     first      last  min \u00b0C  mean \u00b0C  max \u00b0C  "
              "min light  max light  saturated  reconnections  gaps h:mm:ss\n"
              "2026-03-27        5  09:00:07  21:00:00    -5.5      8.9    12.5          3    "
              "7864200          1             10      11:56:53\n");
}

// One case of the jump test: the dates written and what must come out of both outputs.
struct Jumps {
    const char* what;
    std::vector<std::string> dates; // a block of three records a second apart at 10:00 on each
    std::size_t rows;               // of the table and the CSV, the header included
    std::vector<std::string> lines; // among those of the table or the CSV
};

// Splits text at each '\n'. A '\r' before it stays at the line's end, which is why the expected
// CSV lines end in \r.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    }
    return lines;
}

TEST_F(SummaryLayout, DatesThatJumpByCenturiesMakeAFewRows) {
    // In the first case the run from 2026-03-28 to 9999-12-29 is one row of 2912355 × 86400 =
    // 251627472000 seconds. The first day's gap shows 14:00, the 13:59:58 from 10:00:02 to
    // midnight rounded, and the last day's gap shows 10:00, from midnight to its first record. The
    // second case repeats the same two days, so it keeps four rows, and its three forward jumps
    // count the run three times: 754882416000.
    const std::vector<Jumps> cases = {
        {"one jump to the year 9999",
         {"27.3.2026", "30.12.9999"},
         4,
         {"2026-03-27        3  10:00  10:00    20.0     20.1    20.2        101      14:00",
          "no records from 2026-03-28 to 9999-12-29 (2912355 days)",
          "9999-12-30        3  10:00  10:00    20.0     20.1    20.2        101      10:00",
          "2026-03-28/9999-12-29,0,,,,,,,,0,0,251627472000\r"}},
        {"five jumps, forth and back: the outages overlap",
         {"27.3.2026", "30.12.9999", "27.3.2026", "30.12.9999", "27.3.2026", "30.12.9999"},
         4,
         {"2026-03-28/9999-12-29,0,,,,,,,,0,0,754882416000\r"}},
        {"five jumps forward",
         {"27.3.2026", "1.1.2100", "1.1.2500", "1.1.3000", "1.1.5000", "30.12.9999"},
         12,
         {"no records from 3000-01-02 to 4999-12-31 (730484 days)"}},
        {"two days without records, one of 25 hours",
         {"23.10.2026", "26.10.2026"},
         4,
         {"no records from 2026-10-24 to 2026-10-25 (2 days)",
          "2026-10-24/2026-10-25,0,,,,,,,,0,0,176400\r"}},
        {"one day without records",
         {"24.10.2026", "26.10.2026"},
         4,
         {"2026-10-25        0                                                        25:00",
          "2026-10-25,0,,,,,,,,0,0,90000\r"}},
    };
    // Six dates with five forward jumps give a header, six days and five runs, twelve rows. Two
    // empty days fold into one run of 86400 + 90000 = 176400 seconds, because 25 October has 25
    // hours, while a single empty day keeps a row of its own with 0 records and 25:00.
    for (const Jumps& jumps : cases) {
        // The hostname line heads the log. Then each date gets three records, at 10:00:00 to
        // 10:00:02, with 20.0 to 20.2 °C and light 99 to 101.
        std::string log = "# HOSTNAME: h\n";
        for (const std::string& date : jumps.dates) {
            for (int second = 0; second < 3; ++second) {
                log += date + ";10:00:0" + std::to_string(second) + ";20," +
                       std::to_string(second) + ";\u00b0C;" + std::to_string(99 + second) +
                       ";ok;\n";
            }
        }
        const std::string path = folder.write_file("jumps.log", log);
        // The same log goes through both the table and the CSV, and both must have the same number
        // of rows.
        const std::vector<std::string> table = lines_of(run_program({tool, "summary", path}).out);
        const std::vector<std::string> csv =
            lines_of(run_program({tool, "summary", "--csv", path}).out);
        EXPECT_EQ(table.size(), jumps.rows) << jumps.what;
        EXPECT_EQ(csv.size(), jumps.rows) << jumps.what;
        // Each expected line may come from either output, so table lines and CSV lines share one
        // list.
        for (const std::string& line : jumps.lines) {
            EXPECT_TRUE(std::find(table.begin(), table.end(), line) != table.end() ||
                        std::find(csv.begin(), csv.end(), line) != csv.end())
                << jumps.what << ": no line " << line;
        }
    }
}

} // namespace
