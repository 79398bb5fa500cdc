// SPDX-License-Identifier: MIT
// The logger started with standard output closed: its records must not land
// in whatever it opens next, the board's device node.
#include "sim/board_sim.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/stream_child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using namespace std::chrono_literals;

int replies(const sim::Board& board) {
    int n = 0;
    for (const sim::Exchange& exchange : board.exchanges()) {
        n += exchange.kind == sim::Exchange::reply ? 1 : 0;
    }
    return n;
}

// Only standard output is closed. umockdev's preload connects its socket at
// the process's first open, which is the logger's own open of /dev/null for
// fd 1 here; the socket then lands above 2. (With standard input closed too,
// that open would fill fd 0 and the socket fd 1, before the logger looks.)
TEST(ClosedStandardOutput, IsOpenedOnDevNullBeforeTheBoardIsOpened) {
    sim::Board board;
    e2e::Child logger({PICDEM_LOGGER_PATH}, board.child_environment(), {.close_out = true});
    ASSERT_TRUE(e2e::eventually([&] { return replies(board) >= 4; }, 10s)) << "two cycles";
    const std::string node = "/dev/bus/usb/001/005";

    // fd 1 was closed at exec: neither the standard input nor the standard
    // error that the logger was given takes its place.
    EXPECT_EQ(e2e::descriptor(logger.pid(), 0), e2e::descriptor(getpid(), 0));
    EXPECT_EQ(e2e::descriptor(logger.pid(), 1), "/dev/null");
    EXPECT_EQ(e2e::descriptor(logger.pid(), 2).rfind("pipe:", 0), 0U);
    // The board is open further up; without the logger's own /dev/null, fd 1
    // would be the device node, and every record would be written to it.
    bool board_open = false;
    for (int fd = 3; fd < 64; ++fd) {
        const std::string target = e2e::descriptor(logger.pid(), fd);
        board_open = board_open || target.ends_with(node);
    }
    EXPECT_TRUE(board_open);

    kill(logger.pid(), SIGTERM);
    EXPECT_TRUE(e2e::exited_with(logger.wait(), 15));
    EXPECT_EQ(logger.err(), "");
    EXPECT_EQ(board.handles_opened(), 1);
}

} // namespace
