// SPDX-License-Identifier: MIT
#include "tests/e2e/child.h"

#include "tests/e2e/golden.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

void Stream::start(int fd) {
    // The thread owns fd: it reads until end of file or an error other than EINTR, stamps each
    // chunk with its arrival time, then closes fd.
    reader_ = std::thread([this, fd] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            // Only the append is locked, so text() and chunks() can read while the child is still
            // writing.
            const std::scoped_lock lock(mutex_);
            chunks_.push_back({Clock::now(), std::string(buffer, static_cast<std::size_t>(n))});
        }
        close(fd);
    });
}

void Stream::join() {
    if (reader_.joinable()) {
        reader_.join();
    }
}

std::string Stream::text() const {
    const std::scoped_lock lock(mutex_);
    std::string all;
    for (const Chunk& chunk : chunks_) {
        all += chunk.text;
    }
    return all;
}

std::vector<Chunk> Stream::chunks() const {
    const std::scoped_lock lock(mutex_);
    return chunks_;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    // One extra slot stays null to end the array; the pointers point into strings, which must
    // outlive them and not be resized.
    std::vector<char*> result(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), result.begin(),
                   [](std::string& s) { return s.data(); });
    return result;
}

namespace {

void set(std::vector<std::string>& env, const std::string& setting) {
    // The name keeps its '=', so "TZ=" replaces a "TZ=..." entry but not a "TZDIR=..." one.
    const std::string name = setting.substr(0, setting.find('=') + 1);
    for (std::string& existing : env) {
        if (existing.starts_with(name)) {
            existing = setting;
            return;
        }
    }
    env.push_back(setting);
}

} // namespace

Logger::Logger(const sim::Board* board, const Options& options) {
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(options.program.empty() ? PICDEM_LOGGER_PATH : options.program);
    argv.insert(argv.end(), options.args.begin(), options.args.end());

    std::vector<std::string> env;
    {
        const std::scoped_lock lock(sim::testbed_mutex());
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
    }
    std::string preload;
    // The board's LD_PRELOAD is held apart so the faketime library can be appended after it with
    // ':' instead of one replacing the other.
    if (board != nullptr) {
        for (const std::string& setting : board->child_environment()) {
            if (setting.starts_with("LD_PRELOAD=")) {
                preload = setting.substr(std::strlen("LD_PRELOAD="));
            } else {
                set(env, setting);
            }
        }
    }
    if (!options.speed.empty()) {
        preload += (preload.empty() ? "" : ":") + std::string(FAKETIME_LIBRARY);
        set(env, "FAKETIME=+0 " + options.speed);
    }
    if (!preload.empty()) {
        set(env, "LD_PRELOAD=" + preload);
    }
    // Caller settings go last, so they override the board's and faketime's, LD_PRELOAD included.
    for (const std::string& setting : options.env) {
        set(env, setting);
    }

    // Built before fork, since allocating in the child would break the rule that it makes only
    // async-signal-safe calls.
    std::vector<char*> child_argv = pointers(argv);
    std::vector<char*> child_env = pointers(env);
    // Opened without O_CREAT, so stdout_path must already exist.
    const int stdout_file = options.stdout_to == Options::file
                                ? open(options.stdout_path.c_str(), O_WRONLY | O_CLOEXEC)
                                : -1;
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps every pipe end out of the executed program; dup2 clears the flag only on the
    // standard descriptors it fills.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(options.stdout_to == Options::file ? stdout_file : out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        // Dispositions and the mask survive exec, so the defaults are restored and every signal
        // unblocked before the program starts.
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGPIPE, SIGHUP, SIGTERM, SIGQUIT}) {
            sigaction(sig, &standard, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvpe(child_argv[0], child_argv.data(), child_env.data());
        // Reached only when exec fails; 127 is the shell's status for a command not found.
        _exit(127);
    }
    // The parent drops its write ends, so each reader sees end of file once the child and anything
    // it passed the ends to close them.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (stdout_file >= 0) {
        close(stdout_file);
    }
    if (options.stdout_to == Options::reader_gone) {
        // With no read end left, the child's writes to standard output fail with EPIPE or raise
        // SIGPIPE.
        close(out_pipe[0]);
    } else {
        out_.start(out_pipe[0]);
    }
    err_.start(err_pipe[0]);
}

Logger::~Logger() {
    if (!reaped_) {
        // The child is killed and reaped first so the pipes close and the joins below do not wait
        // on a running child.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    out_.join();
    err_.join();
}

bool eventually(const std::function<bool()>& pred, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    // pred is tried before the deadline is checked, so it runs at least once even with a zero
    // timeout; polls are 5 ms apart.
    while (!pred()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool Logger::wait_for(const std::function<bool(const std::string&)>& pred,
                      Clock::duration timeout) const {
    return eventually([&] { return pred(out()); }, timeout);
}

bool Logger::wait_for_records(int count, Clock::duration timeout) const {
    return wait_for([count](const std::string& text) { return count_records(text) >= count; },
                    timeout);
}

void Logger::signal(int sig) const {
    if (!reaped_) {
        kill(pid_, sig);
    }
}

std::optional<int> Logger::wait_exit(Clock::duration timeout) {
    int status = 0;
    const bool ended = eventually(
        [&] {
            // WNOHANG keeps each poll from blocking; status is filled only once this pid is
            // reaped.
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            return r == pid_;
        },
        timeout);
    if (!ended) {
        return std::nullopt;
    }
    // Marked reaped so signal() and the destructor never touch a pid that may have been reused;
    // the joins make out() and err() complete.
    reaped_ = true;
    out_.join();
    err_.join();
    return status;
}

std::string Logger::out() const {
    return out_.text();
}

std::string Logger::err() const {
    return err_.text();
}

std::vector<Chunk> Logger::out_chunks() const {
    return out_.chunks();
}

pid_t Logger::pid() const {
    return pid_;
}

::testing::AssertionResult exited_with(std::optional<int> status, int code) {
    if (!status) {
        return ::testing::AssertionFailure() << "still running";
    }
    // A signal death reports the signal's number, and -1 when the status shows neither an exit nor
    // a signal.
    if (!WIFEXITED(*status)) {
        return ::testing::AssertionFailure()
               << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : -1);
    }
    if (WEXITSTATUS(*status) != code) {
        return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(*status);
    }
    return ::testing::AssertionSuccess();
}

} // namespace e2e
