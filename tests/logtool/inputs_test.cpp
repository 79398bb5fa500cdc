// SPDX-License-Identifier: MIT
// picdem-log given rotated, compressed, overlapping and foreign-made logs,
// run as a user would.
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

namespace {

const std::string tool = PICDEM_LOG;
// Every CSV output below begins with this line, ended by CR LF like the rows.
const std::string header = "time,temperature_c,light,saturated\r\n";
// A comment line gives no row, so files with and without it yield the same CSV.
const std::string start_up = "# HOSTNAME: myhost\n";

// Records one a minute from 9:00 on 14 December 2013, as the logger writes
// them, and the CSV rows that they become.
std::string records(int from, int to) {
    std::string text;
    // Minutes count from 9:00 over the half-open range from..to, so records(0, 10) gives minutes 0
    // to 9. Minute 65 becomes "14.12.2013;10:05:00;21,5;°C;65;ok;". The hour is 9 + 65 / 60 = 10,
    // with no leading zero. The minute is 65 % 60 = 5, padded to 05. The tenths are 65 % 10 = 5,
    // and the light is 65.
    for (int minute = from; minute < to; ++minute) {
        text += "14.12.2013;" + std::to_string(9 + minute / 60) + ":" +
                (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60) + ":00;21," +
                std::to_string(minute % 10) + ";\u00b0C;" + std::to_string(minute) + ";ok;\n";
    }
    return text;
}

std::string rows(int from, int to) {
    std::string text;
    for (int minute = from; minute < to; ++minute) {
        // Minute 65 becomes "2013-12-14T10:05:00+01:00,21.5,65,false". The hour is padded to two
        // digits, the offset is Berlin's winter time, and ok is written as false.
        text += "2013-12-14T" + std::string(9 + minute / 60 < 10 ? "0" : "") +
                std::to_string(9 + minute / 60) + ":" + (minute % 60 < 10 ? "0" : "") +
                std::to_string(minute % 60) + ":00+01:00,21." + std::to_string(minute % 10) + "," +
                std::to_string(minute) + ",false\r\n";
    }
    return text;
}

std::string gzip(const std::string& text) {
    const TempFolder folder;
    const std::string path = folder.path("z.gz");
    gzFile file = gzopen(path.c_str(), "wb9");
    gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
    // gzclose comes before the read because zlib finishes the stream and writes its trailer only
    // on close.
    gzclose(file);
    return read_file(path);
}

class Inputs : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Set once for the suite, since every expected row carries Berlin's +01:00 for these
        // December times.
        use_time_zone("Europe/Berlin");
    }

    TempFolder folder;
};

TEST_F(Inputs, RotatedLogsComeOutInTimeOrderWhateverTheOrderOfTheirNames) {
    // As logrotate leaves them: the newest uncompressed, the oldest gzipped.
    const std::string newest = folder.write_file("temp.log", start_up + records(20, 30));
    const std::string middle = folder.write_file("temp.log.1", start_up + records(10, 20));
    const std::string oldest = folder.write_file("temp.log.2.gz", gzip(start_up + records(0, 10)));
    std::vector<std::string> names = {newest, middle, oldest};
    // next_permutation reaches every order only when it starts from the sorted one, so three names
    // give 6 runs.
    std::sort(names.begin(), names.end());
    do {
        std::vector<std::string> args = {tool, "csv"};
        args.insert(args.end(), names.begin(), names.end());
        const ProgramRun run = run_program(args);
        EXPECT_EQ(run.out, header + rows(0, 30)) << names[0] << " " << names[1];
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    } while (std::next_permutation(names.begin(), names.end()));
}

TEST_F(Inputs, RecordsThatOverlappingLogsShareComeOutOnce) {
    // copytruncate copies the log, and what the logger writes before the
    // truncation is in both files.
    const std::string older = folder.write_file("temp.log.1", start_up + records(0, 12));
    // older has minutes 0 to 11 and newer has 9 to 19, so minutes 9, 10 and 11 are in both; inside
    // lies wholly within older.
    const std::string newer = folder.write_file("temp.log", records(9, 20));
    const std::string inside = folder.write_file("part.log", records(3, 6));
    // The cases are newer given first, a file given twice, and a file contained in another; each
    // must give every minute from 0 to 19 exactly once.
    for (const std::vector<std::string>& inputs : std::vector<std::vector<std::string>>{
             {newer, older}, {older, newer, older}, {older, inside, newer}}) {
        std::vector<std::string> args = {tool, "csv"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ProgramRun run = run_program(args);
        EXPECT_EQ(run.out, header + rows(0, 20));
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(Inputs, StandardInputTakesItsPlaceAmongFilesAndMayBeCompressed) {
    const std::string newer = folder.write_file("temp.log", records(5, 10));
    const std::string piped = folder.write_file("older.gz", gzip(records(0, 5)));
    // "-" is standard input, fed from piped. Though it comes last and under no name that shows
    // compression, its minutes 0 to 4 must still come out decompressed and first.
    const ProgramRun run = run_program({tool, "csv", newer, "-"}, piped);
    EXPECT_EQ(run.out, header + rows(0, 10));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Inputs, ABrokenGzipIsReportedWhereItBrokeAndWhatCameBeforeIsKept) {
    const std::string compressed = gzip(records(0, 600));
    const std::string whole = folder.write_file("whole.log", records(600, 610));
    struct Damage {
        std::string name;
        std::string content;
        std::string problem;
    };
    // A second gzip member whose first block is of the reserved type 3.
    const std::string bad_member = gzip(records(0, 300)) + gzip("").substr(0, 10) + "\x07";
    for (const Damage& damage : {Damage{"cut.log.gz", compressed.substr(0, compressed.size() / 2),
                                        "unexpected end of file"},
                                 Damage{"bad-block.log.gz", bad_member, "invalid block type"}}) {
        const std::string broken = folder.write_file(damage.name, damage.content);
        const ProgramRun run = run_program({tool, "csv", broken, whole});
        const std::string message =
            "picdem-log csv: " + broken + ": broken compressed data after line ";
        // rfind at position 0 matches only at the start, so the error must begin with the message.
        ASSERT_EQ(run.err.rfind(message, 0), 0U) << run.err;
        EXPECT_NE(run.err.find(damage.problem + "; the records before are kept\n"),
                  std::string::npos)
            << run.err;
        // The line where it broke, and every record before it, are in the CSV.
        const long line = std::stol(run.err.substr(message.size()));
        EXPECT_GT(line, 0);
        EXPECT_LT(line, 600);
        // Each record is one line here, so a break reported after line n keeps exactly rows(0, n)
        // at the front of the output.
        EXPECT_EQ(run.out.rfind(header + rows(0, static_cast<int>(line)), 0), 0U);
        EXPECT_TRUE(run.out.ends_with(rows(600, 610)));
        // The status is 2 even though the kept records and the intact file after the broken one
        // are written.
        EXPECT_EQ(run.status, 2);
    }
}

TEST_F(Inputs, AnInputThatCannotBeReadStopsEverythingAndIsNamed) {
    const std::string log = folder.write_file("temp.log", records(0, 5));
    const std::string missing = folder.path("temp.log.1");
    for (const std::string mode : {"csv", "summary"}) {
        const ProgramRun run = run_program({tool, mode, log, missing});
        // Nothing is written, not even for the readable log named first.
        EXPECT_EQ(run.out, "");
        std::string said = "picdem-log ";
        said += mode;
        said += ": cannot read " + missing + ": No such file or directory\n";
        EXPECT_EQ(run.err, said);
        EXPECT_EQ(run.status, 2);
    }
}

TEST_F(Inputs, LinesEndedByCrLfAreRecords) {
    std::string crlf = start_up + records(0, 3);
    // Inserting \r at a newline pushes that newline one place on, so the next search starts two
    // past it; starting one past would find the same newline forever.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
        crlf.insert(at, "\r");
    }
    // parse_log_line calls a trailing \r text after the flag field, yet the tool must read these
    // lines as records.
    const ProgramRun run = run_program({tool, "csv", folder.write_file("crlf.log", crlf)});
    EXPECT_EQ(run.out, header + rows(0, 3));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

struct Reading {
    std::string logged;
    std::string shown;
};

TEST_F(Inputs, TemperaturesOf256DegreesAndMoreAreBelowZeroUnlessReadRaw) {
    // From 256,0 up, the logged value less 512 is shown: 500,0 gives 500 - 512 = -12.0, and 511,4
    // gives -0.6.
    const std::vector<Reading> table = {{"0,0", "0.0"},      {"23,5", "23.5"},   {"255,9", "255.9"},
                                        {"256,0", "-256.0"}, {"500,0", "-12.0"}, {"511,4", "-0.6"},
                                        {"511,5", "-0.5"},   {"511,9", "-0.1"}};
    std::string log;
    std::string shown = header;
    std::string raw = header;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string second = (i < 10 ? "0" : "") + std::to_string(i);
        // Light -1 leaves the light column empty, hence the ",," in both expectations.
        log += "14.12.2013;9:00:" + second + ";" + table[i].logged + ";\u00b0C;-1;ok;\n";
        const std::string time = "2013-12-14T09:00:" + second + "+01:00,";
        shown += time + table[i].shown + ",,false\r\n";
        std::string logged = table[i].logged;
        std::replace(logged.begin(), logged.end(), ',', '.');
        raw += time + logged + ",,false\r\n";
    }
    const std::string path = folder.write_file("cold.log", log);
    EXPECT_EQ(run_program({tool, "csv", path}).out, shown);
    EXPECT_EQ(run_program({tool, "csv", "--raw-temperature", path}).out, raw);
    const ProgramRun summary = run_program({tool, "summary", "--csv", path});
    // The three values fit lowest, mean and highest. The eight shown values sum to 10.2, and 10.2
    // / 8 = 1.275 shows as 1.3.
    EXPECT_NE(summary.out.find(",-256.0,1.3,255.9,"), std::string::npos) << summary.out;
    const ProgramRun raw_summary =
        run_program({tool, "summary", "--csv", "--raw-temperature", path});
    // Read raw, the sum is 2570.2, and 2570.2 / 8 = 321.275 shows as 321.3.
    EXPECT_NE(raw_summary.out.find(",0.0,321.3,511.9,"), std::string::npos) << raw_summary.out;
}

} // namespace
