// SPDX-License-Identifier: MIT
// The state file's format line: written first, a file without one read as
// the release before wrote it, and a format this release does not know, or
// a file too large to be read whole, refused before any sink starts afresh.
#include "logtool/follow/state.h"
#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

namespace {

const std::string influxdb_line = "influxdb 1792890009 fedcba9876543210 12345 6 1 lab box\n";
const std::string format_line =
    "# picdem-log follow state, format 1: the last record each sink took\n";
// The most that the follower reads of a state file.
constexpr std::size_t longest_state = 1 << 20;

// A state file of size bytes: the format line, a comment as long as it
// takes, and the sink's line last.
std::string state_of_size(std::size_t size, const std::string& line) {
    const std::size_t comment = size - format_line.size() - line.size();
    return format_line + "#" + std::string(comment - 2, 'x') + "\n" + line;
}

TEST(StateFile, BeginsWithItsFormat) {
    const TempFolder folder;
    const std::string path = folder.path("follow.state");
    FollowState state;
    state["influxdb"] = {Position{1792890009, 0xfedcba9876543210ULL}, 12345, 6, 1, "lab box"};
    std::string problem;
    ASSERT_TRUE(write_state(path, state, problem)) << problem;
    EXPECT_EQ(read_file(path), format_line + influxdb_line);
}

struct Stored {
    const char* what;
    std::string heading;
    std::string problem; // after "PATH:1: ", or "" when it is read
};

TEST(StateFile, AKnownFormatIsReadAndAnotherRefused) {
    const std::vector<Stored> cases{
        {"as the release before wrote it", "# picdem-log follow: the last record each sink took\n",
         ""},
        {"with no heading at all", "", ""},
        {"format 1", format_line, ""},
        {"format 1 with nothing after it", "# picdem-log follow state, format 1\n", ""},
        {"format 2", "# picdem-log follow state, format 2: the last record each sink took\n",
         "a state file of format 2; this picdem-log reads format 1 only"},
        {"format 10", "# picdem-log follow state, format 10\n",
         "a state file of format 10; this picdem-log reads format 1 only"},
        {"no number", "# picdem-log follow state, format one\n",
         "not the format line of a state file"},
        {"a number and more", "# picdem-log follow state, format 1.5\n",
         "not the format line of a state file"},
    };
    for (const Stored& c : cases) {
        const TempFolder folder;
        const std::string path = folder.write_file("follow.state", c.heading + influxdb_line);
        std::string problem;
        const auto state = read_state(path, problem);
        if (c.problem.empty()) {
            ASSERT_TRUE(state) << c.what << ": " << problem;
            const Progress& influxdb = state->at("influxdb");
            ASSERT_TRUE(influxdb.last) << c.what;
            EXPECT_EQ(*influxdb.last, (Position{1792890009, 0xfedcba9876543210ULL})) << c.what;
            EXPECT_EQ(influxdb.records_total, 12345) << c.what;
            EXPECT_EQ(influxdb.host, "lab box") << c.what;
        } else {
            EXPECT_FALSE(state) << c.what;
            EXPECT_EQ(problem, path + ":1: " + c.problem) << c.what;
        }
    }
}

// A sink that a later release's state file names must not start over: the
// follower ends before it writes anything, the state file as it was.
TEST(StateFile, OfAnUnknownFormatEndsTheFollowerAndIsKept) {
    const TempFolder folder;
    const std::string log = folder.write_file("temp.log", "");
    const std::string stored =
        "# picdem-log follow state, format 2: the last record each sink took\n"
        "prometheus 1792890009 fedcba9876543210 12345 6 1 labbox\n";
    const std::string state = folder.write_file("follow.state", stored);
    ChildProcess follower;
    follower.start({PICDEM_LOG, "follow", "--state", state,
                    "--prometheus.file=" + folder.path("picdem.prom"), log},
                   folder.path("follower.out"));
    EXPECT_EQ(follower.wait_for_exit(std::chrono::seconds(10)), 2);
    EXPECT_EQ(read_file(folder.path("follower.out")),
              "picdem-log follow: " + state +
                  ":1: a state file of format 2; this picdem-log reads format 1 only\n");
    EXPECT_EQ(read_file(state), stored);
}

struct Size {
    const char* what;
    std::size_t size;
    bool read;
};

TEST(StateFile, IsReadWholeOrRefusedWithItsName) {
    const std::vector<Size> cases{
        {"as large as it may be", longest_state, true},
        {"a byte larger", longest_state + 1, false},
        {"the sink's line after the limit", longest_state + influxdb_line.size(), false},
    };
    for (const Size& c : cases) {
        const TempFolder folder;
        const std::string path =
            folder.write_file("follow.state", state_of_size(c.size, influxdb_line));
        std::string problem;
        const auto state = read_state(path, problem);
        EXPECT_EQ(state.has_value(), c.read) << c.what << ": " << problem;
        if (c.read) {
            ASSERT_TRUE(state) << c.what;
            EXPECT_EQ(state->at("influxdb").records_total, 12345) << c.what;
        } else {
            EXPECT_EQ(problem, "the state file: cannot read " + path + ": larger than " +
                                   std::to_string(longest_state) + " bytes")
                << c.what;
        }
    }
}

// A sink whose line the follower could not read would start afresh, at the
// log's end, with its counts at 0: the follower ends instead and keeps the
// file as it was.
TEST(StateFile, TooLargeEndsTheFollowerAndIsKept) {
    const TempFolder folder;
    const std::string log = folder.write_file("temp.log", "");
    const std::string stored = state_of_size(
        longest_state + 100, "prometheus 1792890009 fedcba9876543210 12345 6 1 labbox\n");
    const std::string state = folder.write_file("follow.state", stored);
    ChildProcess follower;
    follower.start({PICDEM_LOG, "follow", "--state", state,
                    "--prometheus.file=" + folder.path("picdem.prom"), log},
                   folder.path("follower.out"));
    EXPECT_EQ(follower.wait_for_exit(std::chrono::seconds(10)), 2);
    EXPECT_EQ(read_file(folder.path("follower.out")),
              "picdem-log follow: the state file: cannot read " + state + ": larger than " +
                  std::to_string(longest_state) + " bytes\n");
    EXPECT_EQ(read_file(state), stored);
}

} // namespace
