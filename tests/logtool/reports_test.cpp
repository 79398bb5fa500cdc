// SPDX-License-Identifier: MIT
// What picdem-log says about its inputs: skipped lines capped per input,
// standard input reported as a file is, and files that are no log at all.
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs picdem-log's modes on files and standard input and checks the exact standard error, output
// and status. record and row give the same minute as a log line and as the CSV row picdem-log
// should print for it in the Berlin zone. One test caps per-line skip messages at ten per input,
// then adds a count and a total line; one checks that piped input gives the same output and
// status, with "standard input" in place of the path; one checks that 1000 non-comment lines
// without a record make an input no log, stopping every mode with status 2 and no output.
const std::string tool = PICDEM_LOG;
const std::string header = "time,temperature_c,light,saturated\r\n";
const std::string start_up = "# HOSTNAME: myhost\n";

// minute counts from 9:00, so 65 gives "10:05:00"; temperature 21,5 and light 7 match row.
std::string record(int minute) {
    return "14.12.2013;" + std::to_string(9 + minute / 60) + ":" + (minute % 60 < 10 ? "0" : "") +
           std::to_string(minute % 60) + ":00;21,5;\u00b0C;7;ok;\n";
}

std::string row(int minute) {
    const int hour = 9 + minute / 60;
    // The hour is padded to two digits here, unlike in record; the offset is fixed at +01:00,
    // which fits this winter log in the Berlin zone.
    return "2013-12-14T" + std::string(hour < 10 ? "0" : "") + std::to_string(hour) + ":" +
           (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60) +
           ":00+01:00,21.5,7,false\r\n";
}

// count copies of line, empty for a count of 0.
std::string repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

class Reports : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }

    TempFolder folder;
};

struct Junk {
    std::vector<int> lines_per_input; // junk lines after a record in each input
    // Lines shown beyond ten: counts of 10, 11 and 250 give 0, 1 and 240; with two inputs of 12
    // and 3 lines, the cap applies to each on its own.
    std::vector<int> said_more;       // the "more lines skipped" count of each, 0 for none
};

TEST_F(Reports, SkippedLinesAreShownTenPerInputThenCounted) {
    for (const Junk& junk :
         std::vector<Junk>{{{10}, {0}}, {{11}, {1}}, {{250}, {240}}, {{12, 3}, {2, 0}}}) {
        std::vector<std::string> args = {tool, "csv"};
        std::string expected;
        std::string totals;
        for (std::size_t i = 0; i < junk.lines_per_input.size(); ++i) {
            const int count = junk.lines_per_input[i];
            const std::string log = folder.write_file(
                "log" + std::to_string(i), record(static_cast<int>(i)) + repeated("junk\n", count));
            args.push_back(log);
            for (int line = 2; line < 2 + std::min(count, 10); ++line) {
                expected += "picdem-log csv: " + log + ":" + std::to_string(line) +
                            ": skipped: neither a record nor a comment: \"junk\"\n";
            }
            if (junk.said_more[i] > 0) {
                expected += "picdem-log csv: " + log + ": " + std::to_string(junk.said_more[i]) +
                            " more lines skipped\n";
            }
            // The totals of all inputs come after every per-line message, one per input: 11 junk
            // lines give "11 of 12 lines skipped".
            totals += "picdem-log csv: " + log + ": " + std::to_string(count) + " of " +
                      std::to_string(count + 1) + " lines skipped\n";
        }
        const ProgramRun run = run_program(args);
        EXPECT_EQ(run.err, expected + totals) << junk.lines_per_input[0];
        // Skipped lines alone give status 1.
        EXPECT_EQ(run.status, 1);
    }
}

// Contents that standard input must be read like a file of: the same output,
// messages and status.
TEST_F(Reports, StandardInputIsReadAndReportedAsAFileIs) {
    // Far more than one read of comments before the first record.
    const std::string long_start = repeated("# closed for retry\n", 20000);
    const std::vector<std::string> contents = {
        "hello\n",
        "",
        start_up + record(0) + "junk\n" + record(1),
        long_start + record(0) + record(1),
        repeated("not,a,log\n", 1200),
    };
    for (const std::string& content : contents) {
        const std::string file = folder.write_file("input.log", content);
        const ProgramRun named = run_program({tool, "csv", file});
        const ProgramRun piped = run_program({tool, "csv"}, file);
        std::string said = named.err;
        // Each search starts again at 0; this ends because "standard input" does not contain the
        // path.
        for (std::size_t at = said.find(file); at != std::string::npos; at = said.find(file)) {
            said.replace(at, file.size(), "standard input");
        }
        EXPECT_EQ(piped.out, named.out) << content.substr(0, 40);
        EXPECT_EQ(piped.err, said) << content.substr(0, 40);
        EXPECT_EQ(piped.status, named.status) << content.substr(0, 40);
    }
    const ProgramRun hello = run_program({tool, "csv"}, folder.write_file("hello", "hello\n"));
    // An input with no record still gets the CSV header, and status 1 for the skipped line.
    EXPECT_EQ(hello.err, "picdem-log csv: standard input:1: skipped: neither a record nor a "
                         "comment: \"hello\"\n"
                         "picdem-log csv: standard input: no records, only the header written\n"
                         "picdem-log csv: standard input: 1 of 1 lines skipped\n");
    EXPECT_EQ(hello.status, 1);
    const ProgramRun late =
        run_program({tool, "csv"}, folder.write_file("late", long_start + record(0)));
    // The 20000 comments do not count toward the 1000-line limit; the one record gives one row and
    // status 0.
    EXPECT_EQ(late.out, header + row(0));
    EXPECT_EQ(late.status, 0);
}

struct Foreign {
    std::string what;
    std::string content;
    int status;
    std::string out; // of csv
};

TEST_F(Reports, AnInputWithoutARecordInItsFirstThousandOtherLinesIsNoLog) {
    std::string csv = header;
    for (int minute = 0; minute < 1500; ++minute) {
        // minute % 600 keeps hours from 9 to 18, so every row is well-formed output of picdem-log
        // itself, yet none is a record.
        csv += row(minute % 600);
    }
    const std::vector<Foreign> inputs = {
        {"picdem-log's own CSV", csv, 2, ""},
        {"a thousand blank lines", repeated("\n", 1000), 2, ""},
        {"999 lines, then records", repeated("x\n", 999) + record(0), 1, header + row(0)},
        {"comments, then records", repeated("# Mon Dec 14 09:05:45 CET 2026\n", 3000) + record(0),
         0, header + row(0)},
    };
    for (const Foreign& input : inputs) {
        const std::string path = folder.write_file("input", input.content);
        const ProgramRun run = run_program({tool, "csv", path});
        EXPECT_EQ(run.status, input.status) << input.what;
        EXPECT_EQ(run.out, input.out) << input.what;
        // Only status 2 comes with this message, which names 1000 lines even for the 1500-row CSV.
        if (input.status == 2) {
            EXPECT_EQ(run.err, "picdem-log csv: " + path +
                                   ": not a picdem-logger log: 1000 lines without a record\n")
                << input.what;
        } else {
            EXPECT_EQ(run.err.find("not a picdem-logger log"), std::string::npos) << input.what;
        }
    }
    // Beside a log it stops every mode before anything is written.
    const std::string log = folder.write_file("temp.log", start_up + record(0));
    const std::string foreign = folder.write_file("s.csv", csv);
    const std::string chart = folder.path("chart.svg");
    // The foreign file comes before or after the log; in each case nothing is printed, not even
    // the log's rows, and plot makes no chart.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"csv", log, foreign},
                                               {"summary", foreign, log},
                                               {"plot", log, foreign, "-o", chart},
                                               {"json", log, foreign},
                                               {"influx", foreign, log}}) {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProgramRun run = run_program(argv);
        EXPECT_EQ(run.out, "") << args[0];
        // Only the one message, naming the foreign file, with no usage after it.
        EXPECT_EQ(run.err, "picdem-log " + args[0] + ": " + foreign +
                               ": not a picdem-logger log: 1000 lines without a record\n");
        EXPECT_EQ(run.status, 2) << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(chart));
}

} // namespace
