// SPDX-License-Identifier: MIT
// Logs, files and settings that a hostile user or a careless administrator
// hands the follower and the converters: no byte of a log stops them, no
// file they read or write can be turned against them.
#include "logtool/files/atomic_file.h"
#include "logtool/follow/config.h"
#include "logtool/formats/line_protocol.h"
#include "logtool/formats/record_json.h"
#include "logtool/sinks/settings.h"
#include "tests/feeds/records.h"
#include "tests/follow/log_files.h"
#include "tests/logtool/support.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 2026-12-14 00:00:00 UTC
constexpr std::int64_t day = 1797206400;

// A host line that is not UTF-8 ends no converter and no sink: every host
// that goes out is well-formed, U+FFFD where the bytes were not, and never
// longer than a host name can be.
TEST(HostileHosts, EveryHostComesOutAsUtf8OfAHostNamesLength) {
    use_time_zone("UTC");
    const TempFolder folder;
    struct Case {
        const char* what;
        std::string host_line;
        std::string host; // as json gives it
    };
    const std::vector<Case> cases{
        {"a byte that is not UTF-8", "lab\xff", "lab\ufffd"},
        {"a control character", "lab\x1b[2J", "lab\ufffd[2J"},
        {"a cut-off sequence", "lab\xc3", "lab\ufffd"},
        {"a name of 300 bytes", std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const Case& c : cases) {
        const std::string log =
            folder.write_file("case.log", "# HOSTNAME: " + c.host_line + "\n" + lines_from(day, 2));
        const ProgramRun json = run_program({PICDEM_LOG, "json", log});
        ASSERT_EQ(json.status, 0) << c.what << ": " << json.err;
        const std::string first = json.out.substr(0, json.out.find('\n'));
        EXPECT_EQ(nlohmann::json::parse(first)["host"], c.host) << c.what;
        const ProgramRun influx = run_program({PICDEM_LOG, "influx", log});
        EXPECT_EQ(influx.status, 0) << c.what;
        EXPECT_TRUE(influx.out.starts_with("picdem,host=" + c.host.substr(0, 3))) << c.what;
    }
}

// A host ending in a backslash would escape the blank after the tag, and
// InfluxDB refuse the whole batch.
TEST(HostileHosts, ABackslashInTheHostLeavesTheLineProtocolWhole) {
    LogEntry entry = feed_record(1796890000, 235, 1, false, 1, "lab\\");
    std::string out;
    append_point(out, entry);
    EXPECT_EQ(out, "picdem,host=lab_ temperature_c=23.5,light=1i,saturated=false 1796890000\n");
}

// A comment line of 120 KB neither stops the reading nor is repeated in
// every record: it is a line passed over like any other over 4096 bytes.
TEST(HostileHosts, AnOverlongHostLineIsPassedOverNotRepeated) {
    use_time_zone("UTC");
    const TempFolder folder;
    const std::string log = folder.write_file(
        "long.log", "# HOSTNAME: " + std::string(120000, 'h') + "\n" + lines_from(day, 1000));
    const ProgramRun json = run_program({PICDEM_LOG, "json", log});
    EXPECT_EQ(json.status, 1);
    EXPECT_LT(json.out.size(), 200000U);
    EXPECT_NE(json.err.find(":1: skipped: line of more than 4096 bytes"), std::string::npos)
        << json.err;
}

// Counts carried on from a state file stay at the top instead of wrapping.
TEST(HostileState, CountsAtTheTopStayThere) {
    use_time_zone("UTC");
    const TempFolder folder;
    const std::string log = folder.write_file(
        "temp.log", lines_from(day, 3) + "# closed for retry\n" + lines_from(day + 3, 2));
    Progress progress;
    progress.last = Position{day, line_hash(line_at(day))};
    progress.records_total = std::numeric_limits<std::int64_t>::max();
    progress.reconnections_total = std::numeric_limits<std::int64_t>::max();
    LogTail cursor(log, {.report_lines = false});
    cursor.begin(progress, false);
    std::string problem;
    cursor.read(problem);
    ASSERT_EQ(cursor.pending().size(), 5U);
    for (const LogEntry& entry : cursor.pending()) {
        EXPECT_EQ(entry.records_total, std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(entry.reconnections_total, std::numeric_limits<std::int64_t>::max());
    }
}

// What is not a regular file where the log, a rotated copy, the state or the
// textfile should be ends the follower at once with status 2 and its name,
// on one line however it is spelt: a FIFO would block it, a folder fail it
// every second.
TEST(HostileFiles, ALogOrFileThatIsNotARegularFileEndsTheFollowerAtOnce) {
    struct Case {
        const char* what;
        std::string make;  // what to make in the folder
        std::string named; // in the message
        std::vector<std::string> options;
    };
    const TempFolder folder;
    const std::vector<Case> cases{
        {"the log a FIFO", "fifo:temp.log", "temp.log", {}},
        {"the log a folder", "dir:temp.log", "temp.log", {}},
        {"a rotated copy a FIFO", "fifo:temp.log.1", "temp.log.1", {}},
        {"the state file in no folder",
         "",
         "no-such-folder/state",
         {"--state", folder.path("no-such-folder/state")}},
        {"the state file a FIFO", "fifo:state", "state", {"--state", folder.path("state")}},
        {"the state file a FIFO named across two lines",
         "fifo:sta\nte",
         "sta\\nte",
         {"--state", folder.path("sta\nte")}},
        {"the textfile a link to /dev/zero",
         "zero:picdem.prom",
         "picdem.prom",
         {"--prometheus.file=" + folder.path("picdem.prom")}},
    };
    for (const Case& c : cases) {
        const TempFolder each;
        const std::string kind = c.make.substr(0, c.make.find(':'));
        const std::string name = each.path(c.make.substr(c.make.find(':') + 1));
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
        } else if (kind == "dir") {
            ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
        } else if (kind == "zero") {
            ASSERT_EQ(symlink("/dev/zero", name.c_str()), 0);
        }
        if (c.named != "temp.log") {
            append(each.path("temp.log"), lines_from(day, 2));
        }
        std::vector<std::string> argv{PICDEM_LOG, "follow", "--state", each.path("state"),
                                      "--mqtt.host=127.0.0.1"};
        for (std::string option : c.options) {
            const std::size_t at = option.find(folder.path(""));
            if (at != std::string::npos) {
                option.replace(at, folder.path("").size(), each.path(""));
            }
            argv.push_back(option);
        }
        argv.push_back(each.path("temp.log"));
        const auto started = std::chrono::steady_clock::now();
        const ProgramRun run = run_program(argv);
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.what;
    }
}

// Whoever may write the folder of the state or the textfile has no way to
// make the follower write another file: the temporary file is its own.
TEST(HostileFiles, ALinkWhereTheTemporaryFileWouldBeIsLeftAlone) {
    const TempFolder folder;
    const std::string victim = folder.write_file("victim", "precious\n");
    for (const char* planted : {"state.tmp", "state.XXXXXX"}) {
        ASSERT_EQ(symlink(victim.c_str(), folder.path(planted).c_str()), 0);
    }
    EXPECT_EQ(replace_file(folder.path("state"), "new\n"), "");
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_EQ(read_file(folder.path("state")), "new\n");
}

// A log replaced by a link to a file that only root may read: what the
// follower reports of its lines shows none of them.
TEST(HostileFiles, SkippedLinesAreQuotedOnlyWhereTheyLookLikeRecords) {
    use_time_zone("UTC");
    const TempFolder folder;
    const std::string log =
        folder.write_file("temp.log", "root:$6$secret-hash:19000:0:99999:7:::\n" +
                                          std::string("14.12.2026;0:00:00;2x,5;\u00b0C;1;ok;\n") +
                                          lines_from(day, 1));
    LogTail cursor(log, {.report_lines = true});
    cursor.begin({}, true);
    testing::internal::CaptureStderr();
    const std::vector<std::int64_t> taken = take_all(cursor);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(taken, instants(day, 1));
    EXPECT_EQ(said.find("secret"), std::string::npos) << said;
    EXPECT_NE(said.find(":1: skipped: neither a record nor a comment\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find(":2: skipped: temperature field"), std::string::npos) << said;
    EXPECT_NE(said.find("2x,5"), std::string::npos) << said;
}

// A log that fills with lines that are no records, for months: the journal
// gets the first ten of each file and then how many more there were, as
// csv reports them, not a line for each.
TEST(HostileFiles, SkippedLinesAreReportedTenAFileAndThenCounted) {
    use_time_zone("UTC");
    const TempFolder folder;
    const std::string garbage = junk_lines(25);
    const std::string log = folder.write_file("temp.log", "");
    append(folder.path("temp.log.1"), garbage + lines_from(day, 1));
    append(log, garbage + lines_from(day + 1, 1));
    LogTail cursor(log, {.report_lines = true});
    cursor.begin({}, true);
    testing::internal::CaptureStderr();
    const std::vector<std::int64_t> taken = take_all(cursor);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(taken, instants(day, 2));
    const auto count = [&said](const std::string& part) { return occurrences(said, part); };
    EXPECT_EQ(count("temp.log.1:"), 11) << said; // ten lines and the count
    EXPECT_EQ(count("temp.log.1: 15 more lines skipped\n"), 1) << said;
    EXPECT_EQ(count("temp.log:"), 10) << said; // still being read: no count yet
}

} // namespace
