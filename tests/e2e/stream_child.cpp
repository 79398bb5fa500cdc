// SPDX-License-Identifier: MIT
#include "tests/e2e/stream_child.h"
#include "tests/e2e/child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

// A pipe for one of the child's streams: its read end, or -1 when the stream
// is closed in the child. The write end is the child's alone once it runs.
int add_stream(posix_spawn_file_actions_t* actions, int fd, bool closed,
               std::vector<int>& write_ends) {
    // A stream closed in the child gets no pipe, and the -1 returned keeps every later read and
    // poll of it idle.
    if (closed) {
        posix_spawn_file_actions_addclose(actions, fd);
        return -1;
    }
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child's program and out of any other child spawned
    // meanwhile; the dup2 copy on fd is made without the flag, so only that copy survives the
    // exec.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_adddup2(actions, ends[1], fd);
    // The caller closes these write ends after the spawn; while the parent still holds one, reads
    // on the matching read end never see end of file.
    write_ends.push_back(ends[1]);
    return ends[0];
}

// Returns true after data or an interrupted read. On end of file or any other error it closes fd
// and sets it to -1, which ends the loops in read_lines and wait.
bool read_some(int& fd, std::string& text) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && errno == EINTR) {
        return true;
    }
    close(fd);
    fd = -1;
    return false;
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const Streams& streams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.close_in) {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    }
    std::vector<int> write_ends;
    out_ = add_stream(&actions, STDOUT_FILENO, streams.close_out, write_ends);
    err_ = add_stream(&actions, STDERR_FILENO, streams.close_err, write_ends);
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = env;
    const std::vector<char*> arg_pointers = pointers(args);
    const std::vector<char*> env_pointers = pointers(environment);
    // The first argument doubles as the program's path. An empty env passes this process's own
    // environment.
    const int error = posix_spawn(&pid_, args.front().c_str(), &actions, nullptr,
                                  arg_pointers.data(), env.empty() ? environ : env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closed whether or not the spawn succeeded, so the child holds the only write ends.
    for (int fd : write_ends) {
        close(fd);
    }
    if (error != 0) {
        throw std::runtime_error(args.front() + ": " + std::strerror(error));
    }
}

Child::~Child() {
    // A child never reaped by wait is killed and reaped here, so no zombie outlives the Child.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

pid_t Child::pid() const {
    return pid_;
}

std::string descriptor(pid_t pid, int fd) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    return error ? "" : target.string();
}

// Polls every 10 ms and returns the first pid listed for the child's main thread. The do-while
// looks at least once, even with a zero timeout.
std::optional<pid_t> Child::grandchild(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string path =
        "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
    do {
        std::ifstream children(path);
        pid_t first = 0;
        if (children >> first) {
            return first;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

void Child::close_out() {
    close(out_);
    out_ = -1;
}

std::string Child::read_lines(int count) {
    // Blocks in read until count newlines have arrived or the stream ends. It returns all text
    // read so far, which may run past that newline.
    while (out_ >= 0 && std::count(out_text_.begin(), out_text_.end(), '\n') < count) {
        read_some(out_, out_text_);
    }
    return out_text_;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        // Keeps the pipes drained, so that the child never waits on them.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // poll skips a descriptor of -1, so a closed stream is simply left out.
        if (poll(fds, 2, 10) > 0) {
            for (const pollfd& p : fds) {
                if (p.revents != 0) {
                    read_some(p.fd == out_ ? out_ : err_, p.fd == out_ ? out_text_ : err_text_);
                }
            }
        }
    }
    // Once the child is reaped, whatever it wrote last is read until end of file on both pipes.
    reaped_ = true;
    while (out_ >= 0 && read_some(out_, out_text_)) {
    }
    while (err_ >= 0 && read_some(err_, err_text_)) {
    }
    return status;
}

std::string Child::out() const {
    return out_text_;
}

std::string Child::err() const {
    return err_text_;
}

} // namespace e2e
