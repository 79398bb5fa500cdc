// SPDX-License-Identifier: MIT
#include "logtool/follow/follow.h"

#include "logtool/files/trusted_file.h"
#include "logtool/follow/feed.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <list>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An acknowledgment is on disk this long after it came at most, so that a
// follower killed then sends a sink again little more than was in flight,
// and a backfill still writes the file only a few times a second.
constexpr milliseconds save_delay{50};
// How long stopping feeds have for their last offer before their transfers
// are cut short: with the MQTT link's farewell after it, a stop takes under
// 2 s.
constexpr milliseconds last_offer_time{600};

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int /*signal*/) {
    stop_requested = 1;
}

sigset_t block_stop_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigset_t stop_signals;
    sigset_t previous;
    sigemptyset(&stop_signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stop_signals, signal);
    }
    // Blocked but while the main thread waits, so that a stop never waits
    // for a timeout, and the feeds' threads, which inherit the mask, never
    // take a stop signal themselves.
    sigprocmask(SIG_BLOCK, &stop_signals, &previous);
    return previous;
}

// Saves the state if it changed; false after a message when it cannot be.
bool save(FeedsShared& shared, const std::string& path, std::string& reported) {
    FollowState state;
    {
        const std::lock_guard lock(shared.mutex);
        if (!shared.changed) {
            return true;
        }
        state = shared.state;
        shared.changed = false;
    }
    std::string problem;
    if (!write_state(path, state, problem)) {
        if (problem != reported) {
            std::fprintf(stderr, "picdem-log follow: %s\n", problem.c_str());
        }
        reported = problem;
        const std::lock_guard lock(shared.mutex);
        shared.changed = true;
        return false;
    }
    reported.clear();
    return true;
}

void wait_for_event(int fd, milliseconds wait, const sigset_t& unblocked) {
    pollfd watched{fd, POLLIN, 0};
    const timespec timeout{wait.count() / 1000, (wait.count() % 1000) * 1000000};
    if (ppoll(&watched, 1, &timeout, &unblocked) > 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
    }
}

bool all_done(const std::list<Feed>& feeds) {
    return std::all_of(feeds.begin(), feeds.end(),
                       [](const Feed& feed) { return feed.done.load(); });
}

} // namespace

int follow_sinks(const FollowConfig& config, std::vector<std::unique_ptr<Sink>> sinks) {
    stop_requested = 0;
    const std::string state_path =
        config.state.empty() ? config.log + ".follow-state" : config.state;
    std::string problem;
    const auto state = read_state(state_path, problem);
    if (!state) {
        std::fprintf(stderr, "picdem-log follow: %s\n", problem.c_str());
        return 2;
    }
    // A FIFO would block the reading, a folder fail it every second.
    const std::vector<std::string> files = log_files(config.log);
    if (const auto odd = std::ranges::find_if(files, is_other_than_regular); odd != files.end()) {
        std::fprintf(stderr, "picdem-log follow: %s is not a regular file\n", odd->c_str());
        return 2;
    }
    FeedsShared shared;
    shared.state = *state;
    std::list<Feed> feeds; // a list: each feed stays where its thread sees it
    for (std::unique_ptr<Sink>& sink : sinks) {
        const std::string name = sink->name();
        Feed& feed = feeds.emplace_back(std::move(sink),
                                        LogTail(config.log, {.report_lines = feeds.empty()}));
        const auto known = state->find(name);
        feed.cursor.begin(known == state->end() ? Progress{} : known->second, config.from_start);
        shared.state[name] = feed.cursor.progress();
    }
    // Written once at the start, so that a state file that cannot be
    // written ends the follower at once rather than at its first record.
    std::string reported;
    shared.changed = true;
    if (!save(shared, state_path, reported)) {
        return 2;
    }
    const sigset_t unblocked = block_stop_signals();
    shared.notify_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    shared.stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::vector<std::thread> threads;
    for (Feed& feed : feeds) {
        feed.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        feed.sink->set_waker([fd = feed.wake_fd] { signal_event(fd); });
        threads.emplace_back([&feed, &shared, &config] { run_feed(feed, shared, config.log); });
    }
    std::optional<Clock::time_point> changed_at;
    bool failed = false;
    while (stop_requested == 0 && !failed) {
        milliseconds wait{1000};
        if (changed_at) {
            wait =
                std::max(milliseconds{0},
                         std::chrono::ceil<milliseconds>(*changed_at + save_delay - Clock::now()));
        }
        wait_for_event(shared.notify_fd, wait, unblocked);
        bool changed = false;
        {
            const std::lock_guard lock(shared.mutex);
            failed = shared.failed;
            changed = shared.changed;
        }
        if (changed && !changed_at) {
            changed_at = Clock::now();
        }
        if (changed_at && Clock::now() >= *changed_at + save_delay) {
            save(shared, state_path, reported);
            changed_at.reset();
        }
    }
    shared.stopping = true;
    signal_event(shared.stop_fd);
    const auto cut_at = Clock::now() + last_offer_time;
    while (!all_done(feeds) && Clock::now() < cut_at) {
        wait_for_event(shared.notify_fd, milliseconds{50}, unblocked);
    }
    for (Feed& feed : feeds) {
        feed.sink->interrupt();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    {
        const std::lock_guard lock(shared.mutex);
        failed = shared.failed;
        shared.changed = true;
    }
    const bool saved_at_end = save(shared, state_path, reported);
    for (Feed& feed : feeds) {
        close(feed.wake_fd);
    }
    close(shared.notify_fd);
    close(shared.stop_fd);
    return failed ? 3 : saved_at_end ? 0 : 2;
}
