// SPDX-License-Identifier: MIT
// Runs the built picdem-log as a user would and checks all that it writes.
#include "tests/logtool/plot_support.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace {

// Path of the built program from the build's PICDEM_LOG definition; every test runs it as a
// separate process.
const std::string tool = PICDEM_LOG;
// The three comment lines that open the log on each connection, here stamped with summer time just
// before the clocks go back.
const std::string start_up =
    "# HOSTNAME: myhost\n"
    "# Locating Microchip(tm) PICDEM(tm) FS USB Demo Board (vendor 0x04d8/product 0x000c)\n"
    "# Found USB PICDEM FS USB Demo Board as device '005' on USB bus 001 -  Communication "
    "established. :Sun Oct 25 02:59:58 CEST 2026\n";

// The night the clocks go back, with a reconnection.
const std::string log_text = start_up +
                             "25.10.2026;2:59:58;21,5;\u00b0C;0;ok;\n"
                             "25.10.2026;2:59:59;21,5;\u00b0C;0;ok;\n"
                             "25.10.2026;2:00:00;21,4;\u00b0C;3;ok;\n"
                             "# Sun Oct 25 02:00:36 CET 2026\n"
                             "# closed for retry\n" +
                             start_up + "25.10.2026;2:00:36;21,4;\u00b0C;33000;err;\n";

// The expected csv has CRLF line ends, times with their offsets, the decimal comma turned to a
// point and the err flag as saturated true; comment lines leave no row.
const std::string csv_text = "time,temperature_c,light,saturated\r\n"
                             "2026-10-25T02:59:58+02:00,21.5,0,false\r\n"
                             "2026-10-25T02:59:59+02:00,21.5,0,false\r\n"
                             "2026-10-25T02:00:00+01:00,21.4,3,false\r\n"
                             "2026-10-25T02:00:36+01:00,21.4,33000,true\r\n";

// The length 16 is given because the bytes contain NULs, where construction from a plain C string
// would stop. Split at newlines this is three lines, the last without a line end.
const std::string binary_junk("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// The zone is set once, before the suite's first test, and the +01:00 and +02:00 offsets expected
// below are those of that zone. gtest builds a new fixture for each test, so each gets its own
// temporary folder.
class PicdemLog : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }

    TempFolder folder;
};

// The width and height from the header of a PNG file; nothing for another file.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::string& content) {
    // A file qualifies only with the 8-byte signature followed by an IHDR chunk of length 13,
    // whose first two fields, width and height, start at bytes 16 and 20.
    const std::string signature = "\x89PNG\r\n\x1a\n";
    if (content.size() < 24 || content.compare(0, 8, signature) != 0 ||
        content.compare(8, 8, std::string("\0\0\0\x0dIHDR", 8)) != 0) {
        return std::nullopt;
    }
    // Reads four bytes most significant first; the cast to unsigned char keeps bytes of 0x80 and
    // above from sign-extending into the upper bits. The bytes 00 00 04 B0 give 1200.
    const auto big_endian = [&content](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(content[i]);
        }
        return value;
    };
    return std::pair{big_endian(16), big_endian(20)};
}

TEST_F(PicdemLog, CsvOfALogWithAReconnectionAcrossTheRepeatedHour) {
    const std::string log = folder.write_file("log.txt", log_text);
    // log_text is twelve lines: two records at +02:00, then 2:00:00 after the clocks go back at
    // +01:00, then a reconnection repeating the start-up before a record flagged err with light
    // 33000. The same csv is expected whether the log is named, passed as run_program's second
    // argument with no name, or passed that way with - as the name.
    for (const ProgramRun& run : {run_program({tool, "csv", log}), run_program({tool, "csv"}, log),
                                  run_program({tool, "csv", "-"}, log)}) {
        EXPECT_EQ(run.out, csv_text);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(PicdemLog, CsvOfALogWithoutRecordsIsTheHeader) {
    // Neither an empty file nor one holding only comments is a failure: the header is written, the
    // note goes to stderr and the status stays 0.
    for (const std::string& content : {std::string(), start_up}) {
        const std::string log = folder.write_file("log.txt", content);
        const ProgramRun run = run_program({tool, "csv", log});
        EXPECT_EQ(run.out, "time,temperature_c,light,saturated\r\n");
        EXPECT_EQ(run.err, "picdem-log csv: " + log + ": no records, only the header written\n");
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(PicdemLog, CsvSkipsATruncatedLastLineAndSaysSo) {
    const std::string log =
        folder.write_file("log.txt", log_text + "25.10.2026;2:00:37;21,4;\u00b0C;12");
    const ProgramRun run = run_program({tool, "csv", log});
    EXPECT_EQ(run.out, csv_text);
    EXPECT_EQ(run.err, "picdem-log csv: " + log +
                           ":13: skipped (last line, no line end): incomplete record: ends in "
                           "the light field: \"25.10.2026;2:00:37;21,4;\u00b0C;12\"\n"
                           "picdem-log csv: " +
                           log + ": 1 of 13 lines skipped\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(PicdemLog, CsvTakesACompleteLastRecordWithoutLineEnd) {
    // Dropping only the final newline leaves a complete record at the end, which is read without
    // any message.
    const std::string log = folder.write_file("log.txt", log_text.substr(0, log_text.size() - 1));
    const ProgramRun run = run_program({tool, "csv", log});
    EXPECT_EQ(run.out, csv_text);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(PicdemLog, CsvReportsEveryLineOfBinaryJunk) {
    const std::string log = folder.write_file("junk", binary_junk);
    const ProgramRun run = run_program({tool, "csv", log});
    EXPECT_EQ(run.out, "time,temperature_c,light,saturated\r\n");
    const std::string where = "picdem-log csv: " + log;
    // Bytes that cannot be shown appear as \x escapes, and the carriage return before the first
    // newline is not shown. All three lines are skipped, so both the no-records note and the
    // summary appear and the status is 1.
    EXPECT_EQ(run.err,
              where + ":1: skipped: neither a record nor a comment: \"\\x89PNG\"\n" + where +
                  ":2: skipped: binary data, neither a record nor a comment: \"\\x1a\"\n" + where +
                  ":3: skipped (last line, no line end): binary data, neither a record "
                  "nor a comment: \"\\x00\\x00\\x00\\x0dIHDR\"\n" +
                  where + ": no records, only the header written\n" + where +
                  ": 3 of 3 lines skipped\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(PicdemLog, CsvReportsBadLinesBetweenRecordsByNumber) {
    const std::string log =
        folder.write_file("log.txt", "14.12.2013;9:05:07;23,5;\u00b0C;1200;ok;\n\n"
                                     "14.12.2013;9:05:08;23,5;\u00b0C;1200;OK;\n"
                                     "14.12.2013;9:05:09;23,5;\u00b0C;1200;ok;\n");
    const ProgramRun run = run_program({tool, "csv", log});
    EXPECT_EQ(run.out, "time,temperature_c,light,saturated\r\n"
                       "2013-12-14T09:05:07+01:00,23.5,1200,false\r\n"
                       "2013-12-14T09:05:09+01:00,23.5,1200,false\r\n");
    EXPECT_EQ(run.err, "picdem-log csv: " + log +
                           ":2: skipped: empty line: \"\"\n"
                           "picdem-log csv: " +
                           log +
                           ":3: skipped: flag field is neither ok nor err: "
                           "\"14.12.2013;9:05:08;23,5;\u00b0C;1200;OK;\"\n"
                           "picdem-log csv: " +
                           log + ": 2 of 4 lines skipped\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(PicdemLog, InputThatCannotBeReadEndsWithStatusTwo) {
    // A missing file ends with status 2 in both modes, with the system's error text; for plot no
    // chart is left behind. A directory as input fails the same way.
    const std::string missing = folder.path("missing.log");
    for (const std::string mode : {"csv", "plot"}) {
        std::vector<std::string> args = {tool, mode, missing};
        if (mode == "plot") {
            args.insert(args.end(), {"-o", folder.path("chart.png")});
        }
        const ProgramRun run = run_program(args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("picdem-log ")
                               .append(mode)
                               .append(": cannot read ")
                               .append(missing)
                               .append(": No such file or directory\n"));
        EXPECT_EQ(run.status, 2);
    }
    const ProgramRun folder_run = run_program({tool, "csv", folder.path(".")});
    EXPECT_EQ(folder_run.out, "");
    EXPECT_EQ(folder_run.err,
              "picdem-log csv: cannot read " + folder.path(".") + ": Is a directory\n");
    EXPECT_EQ(folder_run.status, 2);
    EXPECT_FALSE(std::filesystem::exists(folder.path("chart.png")));
}

TEST_F(PicdemLog, PlotWithoutRecordsWritesNoChart) {
    // When there is nothing to draw, plot sets status 3, where csv keeps 0, and creates no chart
    // file.
    const std::string chart = folder.path("chart.png");
    const std::string message = "picdem-log plot: " + folder.path("log.txt") +
                                ": no records to plot, " + chart + " not written\n";
    for (const std::string& content : {std::string(), start_up}) {
        const std::string log = folder.write_file("log.txt", content);
        const ProgramRun run = run_program({tool, "plot", log, "-o", chart});
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.status, 3);
        EXPECT_FALSE(std::filesystem::exists(chart));
    }
}

TEST_F(PicdemLog, PlotOfBinaryJunkReportsItsLinesAndWritesNoChart) {
    const std::string log = folder.write_file("junk", binary_junk);
    const std::string chart = folder.path("chart.svg");
    // -o may also stand before the log name.
    const ProgramRun run = run_program({tool, "plot", "-o", chart, log});
    EXPECT_NE(run.err.find(":3: skipped (last line, no line end): binary data"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(": 3 of 3 lines skipped\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": no records to plot, " + chart + " not written\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.status, 3);
    EXPECT_FALSE(std::filesystem::exists(chart));
}

TEST_F(PicdemLog, PlotRendersThePngOfASampleLog) {
    // MAKE_SAMPLE_LOG is a separate program whose output becomes the log; the chart's PNG header
    // must give 1200 by 800 pixels.
    const ProgramRun sample = run_program({MAKE_SAMPLE_LOG});
    ASSERT_EQ(sample.status, 0);
    const std::string log = folder.write_file("sample.log", sample.out);
    const std::string chart = folder.path("chart.png");
    const ProgramRun run = run_program({tool, "plot", log, "-o", chart});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(png_size(read_file(chart)), (std::pair<std::uint32_t, std::uint32_t>{1200, 800}));
}

TEST_F(PicdemLog, PlotRendersSvgAndChartsOfATruncatedLog) {
    const std::string log = folder.write_file("log.txt", log_text + "25.10.2026;2:0");
    const std::string chart = folder.path("chart.svg");
    const ProgramRun run = run_program({tool, "plot", log, "-o", chart});
    EXPECT_NE(run.err.find(":13: skipped (last line, no line end): incomplete record"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.status, 1);
    const std::string svg = read_file(chart);
    // Only the truncated tail is skipped, making the status 1, and the chart is still written;
    // rfind from position 0 tests only that the file begins with the XML declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0U);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST_F(PicdemLog, PlotOfFewOrFlatRecordsDrawsWithoutWarnings) {
    const std::string record = "14.12.2013;9:05:07;23,5;\u00b0C;1200;ok;\n";
    const std::string dark = "14.12.2013;23:05:07;20,0;\u00b0C;0;ok;\n"
                             "14.12.2013;23:05:08;20,0;\u00b0C;0;ok;\n";
    const std::string unknown = "14.12.2013;9:05:07;23,5;\u00b0C;-1;err;\n"
                                "14.12.2013;9:05:08;23,6;\u00b0C;-1;ok;\n";
    // The edge logs are one record after the start-up comments, two dark records at a flat 20.0
    // degrees, two records of unknown light, and one record on each side of a reconnection; each
    // must draw with an empty stderr.
    const std::vector<std::string> logs = {start_up + record, dark, unknown,
                                           record + start_up + record};
    for (const std::string& content : logs) {
        const std::string log = folder.write_file("log.txt", content);
        const std::string chart = folder.path("chart.png");
        const ProgramRun run = run_program({tool, "plot", log, "-o", chart});
        EXPECT_EQ(run.err, "") << content;
        EXPECT_EQ(run.status, 0) << content;
        EXPECT_TRUE(png_size(read_file(chart))) << content;
        // Removes the chart so that the next log's check cannot read this one's file.
        std::filesystem::remove(chart);
    }
}

TEST_F(PicdemLog, PlotSaysWhenGnuplotIsMissingOrFailsOrTheChartCannotBeMoved) {
    const std::string log = folder.write_file("log.txt", log_text);
    // Three failures, each with status 3: no gnuplot where run_program's third argument points, a
    // gnuplot there that exits with 1, and an output folder that does not exist.
    const ProgramRun missing = run_program({tool, "plot", log, "-o", folder.path("chart.png")},
                                           "/dev/null", folder.path("no-such-bin"));
    EXPECT_EQ(missing.err,
              "picdem-log plot: cannot run gnuplot (Debian package gnuplot-nox): No such file or "
              "directory\n");
    EXPECT_EQ(missing.status, 3);
    std::filesystem::create_directory(folder.path("bin"));
    const std::string failing = folder.write_file("bin/gnuplot", "#!/bin/sh\nexit 1\n");
    // owner_all makes the written script executable, so it is run as gnuplot.
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    const ProgramRun failed = run_program({tool, "plot", log, "-o", folder.path("chart.png")},
                                          "/dev/null", folder.path("bin"));
    EXPECT_EQ(failed.err, "picdem-log plot: gnuplot failed with exit status 1\n");
    EXPECT_EQ(failed.status, 3);
    const ProgramRun unplaced =
        run_program({tool, "plot", log, "-o", folder.path("none/chart.png")});
    EXPECT_EQ(unplaced.err, "picdem-log plot: cannot write " + folder.path("none/chart.png") +
                                ": No such file or directory\n");
    EXPECT_EQ(unplaced.status, 3);
}

// One case: the arguments after the program, the files that take stdout and stderr, and the exit
// status expected.
struct UnwrittenOutput {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

TEST_F(PicdemLog, OutputThatCannotBeWrittenIsAnError) {
    const std::string log = folder.write_file("log.txt", log_text);
    const std::string empty = folder.write_file("empty.log", "");
    const std::string skipping = folder.write_file("skipping.log", log_text + "junk\n");
    const std::string chart = folder.path("chart.png");
    const std::string file = folder.path("written");
    // Writing to /dev/full fails with no space left. Each case points the stream it writes at that
    // device: stdout for help, version and a csv, and stderr for the runs that only report. Such a
    // failure means status 2, but plot of an empty log keeps its no-records status 3.
    for (const UnwrittenOutput& output :
         std::vector<UnwrittenOutput>{{{"--help"}, "/dev/full", file, 2},
                                      {{"--version"}, "/dev/full", file, 2},
                                      {{"csv", log}, "/dev/full", file, 2},
                                      {{"csv", empty}, file, "/dev/full", 2},
                                      {{"csv", skipping}, file, "/dev/full", 2},
                                      {{"plot", skipping, "-o", chart}, file, "/dev/full", 2},
                                      {{"plot", empty, "-o", chart}, file, "/dev/full", 3}}) {
        std::vector<std::string> args = {tool};
        args.insert(args.end(), output.args.begin(), output.args.end());
        // WIFEXITED rules out an end by signal before the exit status is compared.
        const int status = wait_status(start_program(args, output.out, output.err));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == output.status)
            << output.args[0] << " " << output.args.back() << ": " << status;
    }
}

TEST(PicdemLogCommandLine, VersionIsTheProjects) {
    const ProgramRun run = run_program({tool, "--version"});
    // The version is the one the build passes as PICDEM_LOG_VERSION.
    EXPECT_EQ(run.out, "picdem-log " PICDEM_LOG_VERSION "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(PicdemLog, PlotOfALogWithAStrangeNameIsWellFormedSvg) {
    // The name holds a control byte, invalid UTF-8 and the XML specials < and &.
    const std::string log = folder.write_file("a\x01b\xff\xc3<&.log", log_text);
    const std::string chart = folder.path("chart.svg");
    const ProgramRun run = run_program({tool, "plot", log, "-o", chart});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // xmllint with --noout prints nothing and returns 0 only for a well-formed file.
    const ProgramRun lint = run_program({"/usr/bin/xmllint", "--noout", chart});
    EXPECT_EQ(lint.err, "");
    EXPECT_EQ(lint.status, 0);
}

TEST_F(PicdemLog, PlotWithoutALocaleDrawsWithoutWarnings) {
    // unsetenv changes this test process's environment, so the variables stay unset for the tests
    // that run after it in the same process; both formats must then draw with an empty stderr.
    for (const char* variable : {"LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"}) {
        unsetenv(variable);
    }
    const std::string log = folder.write_file("log.txt", log_text);
    for (const std::string chart : {"chart.png", "chart.svg"}) {
        const ProgramRun run = run_program({tool, "plot", log, "-o", folder.path(chart)});
        EXPECT_EQ(run.err, "") << chart;
        EXPECT_EQ(run.status, 0) << chart;
    }
}

} // namespace
