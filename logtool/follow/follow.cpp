// SPDX-License-Identifier: MIT
#include "logtool/follow/follow.h"

#include "logtool/follow/cursor.h"
#include "logtool/sinks/sinks.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Also the fallback where inotify says nothing, as on network file systems.
constexpr milliseconds longest_wait{1000};
constexpr milliseconds state_interval{1000};

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int /*signal*/) {
    stop_requested = 1;
}

struct Feed {
    std::unique_ptr<Sink> sink;
    Cursor cursor;
    std::size_t offered = 0; // pending items at the last offer that took none
    std::optional<Clock::time_point> due;
    bool retrying = false;
};

void report(const Feed& feed, const std::string& what) {
    std::fprintf(stderr, "picdem-log follow: %s: %s\n", feed.sink->name().c_str(), what.c_str());
}

// Offers the pending items; false when the sink failed for good.
bool offer(Feed& feed, bool stopping, bool& taken_any) {
    const OfferResult result = feed.sink->offer(feed.cursor.pending(), stopping);
    const auto now = Clock::now();
    feed.cursor.take(result.taken);
    taken_any = taken_any || result.taken > 0;
    feed.offered = result.taken > 0 ? 0 : feed.cursor.pending().size();
    feed.due.reset();
    if (result.again.count() > 0) {
        feed.due = now + result.again;
    }
    if (result.state == SinkState::failed) {
        report(feed, result.message + "; stopping");
        return false;
    }
    if (result.state == SinkState::retry && !feed.retrying) {
        report(feed, result.message + "; trying again until it works");
    } else if (result.state == SinkState::ready && feed.retrying) {
        report(feed, "delivering again");
    } else if (result.state == SinkState::ready && !result.message.empty()) {
        report(feed, result.message);
    }
    feed.retrying = result.state == SinkState::retry;
    return true;
}

bool wants_offer(const Feed& feed, Clock::time_point now) {
    const bool is_due = feed.due && now >= *feed.due;
    return feed.retrying ? is_due : is_due || feed.cursor.pending().size() > feed.offered;
}

milliseconds wait_time(const std::vector<Feed>& feeds, Clock::time_point now) {
    milliseconds wait = longest_wait;
    for (const Feed& feed : feeds) {
        if (!feed.retrying && feed.cursor.pending().size() > feed.offered) {
            return milliseconds{0};
        }
        if (feed.due) {
            const auto left = std::chrono::ceil<milliseconds>(*feed.due - now);
            wait = std::clamp(left, milliseconds{0}, wait);
        }
    }
    return wait;
}

bool save(const std::vector<Feed>& feeds, FollowState& state, const std::string& path) {
    for (const Feed& feed : feeds) {
        state[feed.sink->name()] = feed.cursor.progress();
    }
    std::string problem;
    if (!write_state(path, state, problem)) {
        std::fprintf(stderr, "picdem-log follow: %s\n", problem.c_str());
        return false;
    }
    return true;
}

// Wakes on a change in the log's folder, on a signal, or after the wait.
void wait_for_change(int inotify, milliseconds wait, const sigset_t& unblocked) {
    pollfd watched{inotify, POLLIN, 0};
    const timespec timeout{wait.count() / 1000, (wait.count() % 1000) * 1000000};
    if (ppoll(&watched, inotify >= 0 ? 1 : 0, &timeout, &unblocked) > 0) {
        alignas(inotify_event) char events[4096];
        while (read(inotify, events, sizeof events) > 0) {
        }
    }
}

int watch_folder_of(const std::string& log) {
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::size_t slash = log.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : log.substr(0, slash + 1);
    if (inotify >= 0 && inotify_add_watch(inotify, folder.c_str(),
                                          IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        close(inotify);
        return -1;
    }
    return inotify;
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
    // Blocked but while waiting, so that a stop never waits for a timeout.
    sigprocmask(SIG_BLOCK, &stop_signals, &previous);
    return previous;
}

} // namespace

int follow(const FollowConfig& config) {
    const std::string state_path =
        config.state.empty() ? config.log + ".follow-state" : config.state;
    std::string problem;
    auto state = read_state(state_path, problem);
    if (!state) {
        std::fprintf(stderr, "picdem-log follow: %s\n", problem.c_str());
        return 2;
    }
    std::vector<Feed> feeds;
    for (const SinkSettings& settings : config.sinks) {
        const SinkMaker make = sink_maker(settings.kind);
        auto sink = make != nullptr ? make(settings, problem) : nullptr;
        if (!sink) {
            std::fprintf(
                stderr, "picdem-log follow: %s\n",
                make != nullptr
                    ? problem.c_str()
                    : ("no sink of kind " + settings.kind + "; there are " + sink_kinds()).c_str());
            return 2;
        }
        feeds.push_back({std::move(sink), Cursor(config.log, feeds.empty()), 0, {}, false});
        const auto known = state->find(settings.name);
        feeds.back().cursor.begin(known == state->end() ? Progress{} : known->second,
                                  config.from_start);
    }
    const sigset_t unblocked = block_stop_signals();
    const int inotify = watch_folder_of(config.log);
    auto saved = Clock::now();
    bool unsaved = true;
    bool healthy = true;
    while (stop_requested == 0 && healthy) {
        for (Feed& feed : feeds) {
            if (!feed.cursor.read(problem)) {
                std::fprintf(stderr, "picdem-log follow: %s\n", problem.c_str());
                problem.clear();
            }
            if (wants_offer(feed, Clock::now())) {
                healthy = offer(feed, false, unsaved) && healthy;
            }
        }
        if (unsaved && Clock::now() - saved >= state_interval) {
            saved = Clock::now();
            unsaved = !save(feeds, *state, state_path);
        }
        wait_for_change(inotify, wait_time(feeds, Clock::now()), unblocked);
    }
    for (Feed& feed : feeds) {
        if (healthy && !feed.retrying && !feed.cursor.pending().empty()) {
            offer(feed, true, unsaved);
        }
    }
    if (inotify >= 0) {
        close(inotify);
    }
    const bool saved_at_end = save(feeds, *state, state_path);
    return !healthy ? 3 : saved_at_end ? 0 : 2;
}
