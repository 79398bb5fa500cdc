// SPDX-License-Identifier: MIT
// picdem-board-sim as its users meet it: its command line, and the command it
// starts seeing the signals and standard streams that it would see without
// the emulation.
#include "tests/e2e/harness.h"
#include "tests/e2e/stream_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

using e2e::Child;
using e2e::exited_with;
using namespace std::chrono_literals;

const std::string board_sim = PICDEM_BOARD_SIM_PATH;

std::vector<std::string> with_board_sim(std::vector<std::string> args) {
    args.insert(args.begin(), board_sim);
    return args;
}

TEST(BoardSimCommandLine, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_begins; // "" for no output at all
        std::string err_begins;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "usage: picdem-board-sim [--log FILE] [--script FILE] [--] COMMAND", ""},
        {{"-h"}, 0, "usage: picdem-board-sim [--log FILE] [--script FILE] [--] COMMAND", ""},
        {{"--version"}, 0, "picdem-board-sim " PICDEM_VERSION "\n", ""},
        {{"--frobnicate", "true"}, 2, "", "picdem-board-sim: unknown option '--frobnicate'\n"},
        {{"--log"}, 2, "", "picdem-board-sim: option '--log' needs a FILE\n"},
        {{"--script"}, 2, "", "picdem-board-sim: option '--script' needs a FILE\n"},
        {{}, 2, "", "picdem-board-sim: no COMMAND to run\n"},
        {{"--", "/nonexistent/command"},
         127,
         "",
         "picdem-board-sim: /nonexistent/command: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Child child(with_board_sim(c.args), {}, {});
        EXPECT_TRUE(exited_with(child.wait(), c.status));
        EXPECT_EQ(child.out().substr(0, c.out_begins.size()), c.out_begins);
        EXPECT_EQ(child.out().empty(), c.out_begins.empty()) << child.out();
        EXPECT_EQ(child.err().substr(0, c.err_begins.size()), c.err_begins);
        EXPECT_EQ(child.err().empty(), c.err_begins.empty()) << child.err();
    }
    // A version that cannot be written is not one.
    Child full({"/bin/sh", "-c", "exec \"$0\" --version >/dev/full", board_sim}, {}, {});
    EXPECT_TRUE(exited_with(full.wait(), 1));
}

// Dispositions and the mask survive exec, so a launcher that ignores SIGPIPE
// (as systemd does) or blocks signals would hand them on through the emulator.
class InheritedSignals : public testing::Test {
  protected:
    void SetUp() override {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved_pipe_);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
    }
    void TearDown() override {
        pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
        sigaction(SIGPIPE, &saved_pipe_, nullptr);
    }

  private:
    struct sigaction saved_pipe_ = {};
    sigset_t saved_mask_{};
};

// The signals of a mask in /proc/PID/status that a program may use; the C
// library keeps two below SIGRTMIN to itself, and posix_spawn leaves them
// ignored in a child of a process with threads.
std::vector<int> usable_signals(const std::string& status, const std::string& field) {
    const auto at = status.find(field + ":\t");
    const unsigned long long mask = std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
    std::vector<int> signals;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if ((sig < SIGRTMIN - 2 || sig >= SIGRTMIN) && (mask >> (sig - 1) & 1U) != 0) {
            signals.push_back(sig);
        }
    }
    return signals;
}

TEST_F(InheritedSignals, ReachNeitherTheCommandNorItsSigpipe) {
    Child status(with_board_sim({"--", "/bin/cat", "/proc/self/status"}), {}, {});
    ASSERT_TRUE(exited_with(status.wait(), 0)) << status.err();
    EXPECT_EQ(usable_signals(status.out(), "SigIgn"), std::vector<int>{});
    EXPECT_EQ(usable_signals(status.out(), "SigBlk"), std::vector<int>{});

    // picdem-board-sim -- picdem-logger | head -4: the logger ends at its
    // first record after the reader has gone.
    Child logger(with_board_sim({"--", PICDEM_LOGGER_PATH}), {}, {});
    const std::string lines = logger.read_lines(4);
    EXPECT_GE(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
    logger.close_out();
    EXPECT_TRUE(exited_with(logger.wait(5s), 128 + SIGPIPE));
}

// umockdev's preload in the command takes the lowest free descriptor for its
// socket; on a closed standard stream the command would write into the
// emulation itself.
TEST(BoardSimStreams, ClosedForTheEmulatorAreNullForTheCommand) {
    const std::string log = testing::TempDir() + "board_sim_streams.log";
    Child board(with_board_sim({"--log", log, "--", PICDEM_LOGGER_PATH}), {},
                {.close_in = true, .close_out = true, .close_err = true});
    const std::optional<pid_t> logger = board.grandchild(5s);
    ASSERT_TRUE(logger.has_value());
    ASSERT_TRUE(e2e::eventually(
        [&] {
            std::ifstream exchanges(log);
            std::string text((std::istreambuf_iterator<char>(exchanges)), {});
            return std::count(text.begin(), text.end(), '\n') >= 5; // open and two cycles
        },
        10s));
    for (int fd = 0; fd <= 2; ++fd) {
        EXPECT_EQ(e2e::descriptor(*logger, fd), "/dev/null") << "fd " << fd;
    }
    kill(board.pid(), SIGTERM);
    EXPECT_TRUE(exited_with(board.wait(), 15));
}

} // namespace
