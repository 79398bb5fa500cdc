// SPDX-License-Identifier: MIT
// Starts a program with chosen standard streams, for the tests that are about
// those streams themselves, and reads what it writes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

struct Streams {
    // Closed in the child when it starts; otherwise standard input is this
    // process's own and standard output and standard error are pipes.
    bool close_in = false;
    bool close_out = false;
    bool close_err = false;
};

class Child {
  public:
    // env: the whole environment, in NAME=value form; empty for this
    // process's own. Throws std::runtime_error when it cannot start. The
    // child is killed, if it still runs, when the Child goes.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const Streams& streams);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] pid_t pid() const;
    // The first child of this child, once it has one.
    [[nodiscard]] std::optional<pid_t> grandchild(std::chrono::milliseconds timeout) const;
    // Stops reading standard output, so that the child's next write to it
    // meets a pipe without a reader.
    void close_out();
    // Reads standard output up to and including the count'th newline.
    std::string read_lines(int count);
    // The wait status, or nothing when the child still runs after timeout.
    // Standard output and error are read to their ends.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
};

// What descriptor fd of process pid refers to, as /proc shows it: a path,
// "socket:[...]", "pipe:[...]"; "" for a closed one.
std::string descriptor(pid_t pid, int fd);

} // namespace e2e
