// SPDX-License-Identifier: MIT
// The host line under the host names a UTS namespace can be given: the
// kernel takes any bytes, so a container's name may hold a line feed and the
// text of a record after it.
#include "tests/e2e/harness.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace e2e;

struct HostRun {
    std::string out;
    int records_read = 0; // cycles whose readings both succeeded
};

// The logger's output in a UTS namespace named name, after two records.
HostRun run_under_host_name(const std::string& name) {
    sim::Board board;
    Logger logger(&board, {.speed = "x10", .wrapper = {NAMED_HOST_PATH, name}});
    const bool logged = logger.wait_for_records(2);
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15)) << logger.err();
    EXPECT_TRUE(logged) << logger.out() << logger.err();
    EXPECT_EQ(logger.err(), "");
    const auto exchanges = board.exchanges();
    const auto read = std::count_if(exchanges.begin(), exchanges.end(), [](const auto& e) {
        return e.command == 'L' && e.kind == sim::Exchange::reply && !e.delivered.empty();
    });
    return {logger.out(), static_cast<int>(read)};
}

// The whole output of such a run, with the host line as it must read.
std::vector<std::string> expected_output(const std::string& shown, int records) {
    std::vector<std::string> lines = startup_lines();
    lines[0] = "# HOSTNAME: " + shown;
    lines.insert(lines.end(), static_cast<std::size_t>(records), "{RECORD}");
    lines.emplace_back("");
    return lines;
}

// picdem-log csv's rows for a log, without the header.
std::vector<std::string> csv_rows(const std::string& log) {
    char path[] = "/tmp/picdem-host-log.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp";
        return {};
    }
    close(fd);
    std::ofstream(path, std::ios::binary) << log;
    Logger csv(nullptr, {.args = {"csv", path}, .program = PICDEM_LOG_PATH});
    const auto status = csv.wait_exit();
    std::remove(path);
    EXPECT_TRUE(exited_with(status, 0)) << csv.err();
    std::vector<std::string> rows = lines_of(csv.out());
    if (!rows.empty()) {
        rows.erase(rows.begin());
    }
    return rows;
}

TEST(Host, ControlCharactersInTheNameAreShownAsQuestionMarks) {
    struct Case {
        const char* what;
        std::string name;
        std::string shown;
    };
    const std::string forged = "17.12.2026;18:04:05;99,9;" + degrees_celsius + ";1;ok;";
    const std::vector<Case> cases = {
        {"a line feed before the text of a record", "evil\n" + forged, "evil?" + forged},
        {"a carriage return, a tab and a terminal's escape", "a\rb\tc\x1b[2J", "a?b?c?[2J"},
        {"the ends of the control range and delete", "\x01x\x1f y\x7f", "?x? y?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRun run = run_under_host_name(c.name);
        EXPECT_OUTPUT(run.out, expected_output(c.shown, run.records_read));
        const std::vector<std::string> rows = csv_rows(run.out);
        EXPECT_EQ(static_cast<int>(rows.size()), run.records_read) << run.out;
        for (const std::string& row : rows) {
            EXPECT_FALSE(row.starts_with("2026-12-17T18:04:05")) << "a record from the host name";
        }
    }
}

TEST(Host, NamesTheSystemAllowsArePrintedUnchanged) {
    const std::vector<std::string> names = {
        "labbox",
        "LabBox-2",
        "0123456789",
        "lab.example.org",
        "a",
        std::string(63, 'h'),
        std::string(64, 'h'),
        "a-" + std::string(60, '9') + ".z",
        std::string("k\xC3\xBC") + "che-\xC3\xBC" + "bung", // UTF-8
        "caf\xE9",                                          // Latin-1
        "space and ~tilde",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const HostRun run = run_under_host_name(name);
        EXPECT_OUTPUT(run.out, expected_output(name, run.records_read));
    }
}

} // namespace
