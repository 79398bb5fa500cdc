// SPDX-License-Identifier: MIT
#include "logtool/follow/follow.h"

#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"
#include "logtool/common/stop_signals.h"
#include "logtool/files/trusted_file.h"
#include "logtool/follow/feed.h"
#include "logtool/follow/state_saver.h"

#include <algorithm>
#include <list>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long stopping feeds have for their last offer before their transfers
// are cut short: with the MQTT link's farewell after it, a stop takes under
// 2 s.
constexpr milliseconds last_offer_time{600};

// The state to start from; nothing after a message when the state file
// cannot be read or a file of the log is not a regular one: a FIFO would
// block the reading, a folder fail it every second.
std::optional<FollowState> starting_state(const std::string& state_path, const std::string& log) {
    std::string problem;
    auto state = read_state(state_path, problem);
    if (!state) {
        say("%s", problem.c_str());
        return std::nullopt;
    }
    const std::vector<std::string> files = log_files(log);
    if (const auto odd = std::ranges::find_if(files, is_other_than_regular); odd != files.end()) {
        say("%s is not a regular file", odd->c_str());
        return std::nullopt;
    }
    return state;
}

// A feed for each sink, its cursor where the state left that sink; each
// one's progress in the shared state.
void add_feeds(std::list<Feed>& feeds, FeedsShared& shared, const FollowConfig& config,
               const FollowState& known, std::vector<std::unique_ptr<Sink>> sinks) {
    for (std::unique_ptr<Sink>& sink : sinks) {
        const std::string name = sink->name();
        Feed& feed = feeds.emplace_back(std::move(sink),
                                        LogTail(config.log, {.report_lines = feeds.empty()}));
        const auto progress = known.find(name);
        feed.cursor.begin(progress == known.end() ? Progress{} : progress->second,
                          config.from_start);
        shared.state[name] = feed.cursor.progress();
    }
}

std::vector<std::thread> start_feeds(std::list<Feed>& feeds, FeedsShared& shared,
                                     const std::string& log) {
    shared.notify_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    shared.stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::vector<std::thread> threads;
    for (Feed& feed : feeds) {
        feed.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        feed.sink->set_waker([fd = feed.wake_fd] { signal_event(fd); });
        threads.emplace_back([&feed, &shared, &log] { run_feed(feed, shared, log); });
    }
    return threads;
}

// Gives the feeds last_offer_time for their last offer, then cuts their
// transfers short and waits for their threads.
void stop_feeds(std::list<Feed>& feeds, std::vector<std::thread>& threads, FeedsShared& shared,
                const sigset_t& unblocked) {
    shared.stopping = true;
    signal_event(shared.stop_fd);
    const auto cut_at = Clock::now() + last_offer_time;
    const auto all_done = [&feeds] {
        return std::ranges::all_of(feeds, [](const Feed& feed) { return feed.done.load(); });
    };
    while (!all_done() && Clock::now() < cut_at) {
        wait_for_event(shared.notify_fd, milliseconds{50}, unblocked);
    }
    for (Feed& feed : feeds) {
        feed.sink->interrupt();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void close_events(const std::list<Feed>& feeds, const FeedsShared& shared) {
    for (const Feed& feed : feeds) {
        close(feed.wake_fd);
    }
    close(shared.notify_fd);
    close(shared.stop_fd);
}

} // namespace

int follow_sinks(const FollowConfig& config, std::vector<std::unique_ptr<Sink>> sinks) {
    const std::string state_path =
        config.state.empty() ? config.log + ".follow-state" : config.state;
    const auto state = starting_state(state_path, config.log);
    if (!state) {
        return exit_status::unusable;
    }
    FeedsShared shared;
    shared.state = *state;
    std::list<Feed> feeds; // a list: each feed stays where its thread sees it
    add_feeds(feeds, shared, config, *state, std::move(sinks));
    // Written once at the start, so that a state file that cannot be
    // written ends the follower at once rather than at its first record;
    // but a full disk is waited out, since a restart would not mend it.
    StateSaver saver(state_path);
    shared.changed = true;
    if (!saver.save(shared) && !saver.lacked_room()) {
        say("%s", saver.problem().c_str());
        return exit_status::unusable;
    }
    saver.tell(true);
    catch_stop_signals();
    // Blocked but while the main thread waits, so that a stop never waits
    // for a timeout, and the feeds' threads, which inherit the mask, never
    // take a stop signal themselves.
    const sigset_t unblocked = block_stop_signals();
    std::vector<std::thread> threads = start_feeds(feeds, shared, config.log);
    save_until_stopped(shared, saver, unblocked);
    stop_feeds(feeds, threads, shared, unblocked);
    bool failed = false;
    {
        const std::scoped_lock lock(shared.mutex);
        failed = shared.failed;
        shared.changed = true;
    }
    const bool saved_at_end = saver.save(shared);
    saver.tell(false);
    close_events(feeds, shared);
    return failed         ? exit_status::sink_failed
           : saved_at_end ? exit_status::stopped
                          : exit_status::unusable;
}
