// SPDX-License-Identifier: MIT
// Runs the real logger as a child against an emulated board and collects
// what it writes, with the moment each piece arrived.
#pragma once

#include "sim/board_sim.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Room for a process that ends at once to be seen ending on a loaded machine
// (a few milliseconds idle; 650 ms has been seen at a load of 4.5): a bound
// on an ending is this beyond what the ending has to wait for. Every wait a
// fault would add to it lasts twice as long or more.
inline constexpr Clock::duration ending_room = 2500ms;

struct Options {
    std::vector<std::string> args{};
    // Accelerated clock for the child (libfaketime), e.g. "x10"; "" for real time.
    std::string speed{};
    // Extra NAME=value settings for the child.
    std::vector<std::string> env{};
    // A command that runs the logger, e.g. {"setpriv", "--reuid=65534", ...}.
    std::vector<std::string> wrapper{};
    // Another program instead of the logger (a set-user-id copy, say).
    std::string program{};
    // Where standard output goes: a pipe read by the harness, a pipe whose
    // reader has gone, or the file stdout_path. A closed standard output has
    // tests of its own, which start the logger themselves.
    enum Output { pipe, reader_gone, file };
    Output stdout_to = pipe;
    std::string stdout_path{};
};

struct Chunk {
    Clock::time_point at;
    std::string text;
};

class Stream {
  public:
    void start(int fd);
    void join();
    std::string text() const;
    std::vector<Chunk> chunks() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Chunk> chunks_;
    std::thread reader_;
};

class Logger {
  public:
    // board may be null: the child then runs without the emulation.
    Logger(const sim::Board* board, const Options& options);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Polls until pred holds for standard output; false on time-out.
    bool wait_for(const std::function<bool(const std::string&)>& pred,
                  Clock::duration timeout = 10s) const;
    bool wait_for_records(int count, Clock::duration timeout = 10s) const;
    void signal(int sig) const;
    // The wait status, or nothing when the child is still running at the end.
    std::optional<int> wait_exit(Clock::duration timeout = 10s);

    std::string out() const;
    std::string err() const;
    std::vector<Chunk> out_chunks() const;
    pid_t pid() const;

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    Stream out_;
    Stream err_;
};

// The argv or envp form of strings: their data and a final null pointer.
std::vector<char*> pointers(std::vector<std::string>& strings);

// Success when the child ended by exit(code), not by a signal.
::testing::AssertionResult exited_with(std::optional<int> status, int code);

// Polls until pred holds; false on time-out.
bool eventually(const std::function<bool()>& pred, Clock::duration timeout);

} // namespace e2e
