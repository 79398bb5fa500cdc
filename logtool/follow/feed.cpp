// SPDX-License-Identifier: MIT
#include "logtool/follow/feed.h"

#include "logtool/common/message.h"
#include "logtool/reading/log_watch.h"

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Also the fallback where inotify says nothing, as on network file systems.
constexpr milliseconds longest_wait{1000};

// What one feed's offers have come to, for its messages and its waits.
struct Offering {
    // Lets wants_offer skip offering the same backlog twice. After an offer that held nothing,
    // this keeps the pending count, say 5, and a new offer is wanted only once a sixth entry
    // arrives or the due time comes. After any held entry it is 0.
    std::size_t offered = 0; // pending entries at the last offer that took none
    // When the sink asked to be offered again: the last offer's time plus its again delay. Empty
    // when the sink asked for no time.
    std::optional<Clock::time_point> due;
    // Set when the last offer returned SinkState::retry. While set, only the due time or a wake by
    // the sink brings another offer; new entries alone do not.
    bool retrying = false;
    // Lets "not delivering" and "delivering again" each be said once per outage rather than at
    // every offer.
    bool delivering = true;
    // A backlog being sent: since when, and the records count at its start.
    std::optional<Clock::time_point> catching_up = Clock::now();
    std::int64_t records_before = 0;
};

void report(const Feed& feed, const std::string& what) {
    say("%s: %s", feed.sink->name().c_str(), what.c_str());
}

// The progress is copied and marked changed under the lock, but the main thread is woken after the
// lock is released, so save_until_stopped can plan a save.
void publish_progress(const Feed& feed, FeedsShared& shared) {
    {
        const std::scoped_lock lock(shared.mutex);
        shared.state[feed.sink->name()] = feed.cursor.progress();
        shared.changed = true;
    }
    signal_event(shared.notify_fd);
}

// Offers the pending entries; false when the sink failed for good.
bool offer(Feed& feed, Offering& offering, FeedsShared& shared, bool stopping) {
    const OfferResult result = feed.sink->offer(feed.cursor.pending(), stopping);
    const auto now = Clock::now();
    if (result.held_through > 0) {
        // The cursor moves past the held entries before its progress is published, so the saved
        // state names the last record the sink took.
        feed.cursor.take_through(result.held_through);
        publish_progress(feed, shared);
    }
    // Example: 8 pending and 3 held gives 0; 8 pending and none held gives 8, so only a ninth
    // entry asks again.
    offering.offered = result.held_through > 0 ? 0 : feed.cursor.pending().size();
    offering.due.reset();
    // A zero delay leaves due empty. The next offer then waits for new entries, or, while
    // retrying, for a wake by the sink.
    if (result.again.count() > 0) {
        offering.due = now + result.again;
    }
    offering.retrying = result.state == SinkState::retry;
    // Returning false ends run_feed's loop and marks the follower failed.
    if (result.state == SinkState::failed) {
        report(feed, result.message + "; stopping");
        return false;
    }
    // Branch order keeps the messages apart: the outage is said once on entering retry, recovery
    // only when something was held again, and any other message only outside retry.
    if (offering.retrying && offering.delivering) {
        report(feed, "not delivering: " + result.message + "; trying again until it works");
        offering.delivering = false;
    } else if (result.held_through > 0 && !offering.delivering) {
        report(feed, "delivering again");
        offering.delivering = true;
        offering.catching_up = now;
        offering.records_before = feed.cursor.progress().records_total;
    } else if (!result.message.empty() && !offering.retrying) {
        report(feed, result.message);
    }
    return true;
}

// Example: offered 5, pending 6, no due gives true; pending 5 gives false. While retrying, the
// pending count is ignored.
bool wants_offer(const Feed& feed, const Offering& offering, Clock::time_point now) {
    const bool is_due = offering.due && now >= *offering.due;
    return offering.retrying ? is_due : is_due || feed.cursor.pending().size() > offering.offered;
}

// Returns 0 while new entries await an offer; otherwise the time to due, rounded up so the wake
// does not fall just short of it, and held to 0 through 1000 ms. Example: due in 2.3 ms gives 3
// ms; due in 4 s gives 1000 ms.
milliseconds wait_time(const Feed& feed, const Offering& offering, Clock::time_point now) {
    if (!offering.retrying && feed.cursor.pending().size() > offering.offered) {
        return milliseconds{0};
    }
    if (!offering.due) {
        return longest_wait;
    }
    return std::clamp(std::chrono::ceil<milliseconds>(*offering.due - now), milliseconds{0},
                      longest_wait);
}

// Once the backlog at the start or after an outage is sent: how many
// records took how long.
void note_caught_up(const Feed& feed, Offering& offering) {
    // Example: 120 records at the backlog's start and 620 now gives 500 sent.
    const std::int64_t sent = feed.cursor.progress().records_total - offering.records_before;
    if (sent > 0) {
        const std::chrono::duration<double> took = Clock::now() - *offering.catching_up;
        say("%s: %lld records sent in %.1f s", feed.sink->name().c_str(),
            static_cast<long long>(sent), took.count());
    }
    // Cleared, so each backlog is noted once.
    offering.catching_up.reset();
}

// Wakes on a change in the log's folder, an answer of the sink, a stop, or
// after the wait; whether the sink woke it.
bool wait_for_change(int inotify, const Feed& feed, const FeedsShared& shared, milliseconds wait) {
    pollfd watched[] = {
        {feed.wake_fd, POLLIN, 0}, {shared.stop_fd, POLLIN, 0}, {inotify, POLLIN, 0}};
    // A negative inotify descriptor is left out of the poll; the wait alone then stands in for
    // change notices.
    if (poll(watched, inotify >= 0 ? 3 : 2, static_cast<int>(wait.count())) > 0) {
        alignas(inotify_event) char events[4096];
        // Drains every queued event so the next poll does not return at once on old ones. Their
        // content is not read, since any change just leads to another read of the log.
        while (inotify >= 0 && read(inotify, events, sizeof events) > 0) {
        }
        std::uint64_t count = 0;
        // The eventfd is non-blocking, as start_feeds makes it. The read resets its counter and
        // succeeds only when the sink wrote to it since the last read.
        return read(feed.wake_fd, &count, sizeof count) > 0;
    }
    return false;
}

} // namespace

void signal_event(int fd) {
    const std::uint64_t one = 1;
    // A full counter already wakes the reader; nothing is lost by a failure.
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

void wait_for_event(int fd, milliseconds wait, const sigset_t& unblocked) {
    pollfd watched{fd, POLLIN, 0};
    // Example: 1500 ms gives {1 s, 500000000 ns}.
    const timespec timeout{wait.count() / 1000, (wait.count() % 1000) * 1000000};
    // ppoll lets the unblocked signals through only during the wait, so a stop signal ends it at
    // once instead of after the time-out.
    if (ppoll(&watched, 1, &timeout, &unblocked) > 0) {
        std::uint64_t count = 0;
        // Resets the counter, so the next wait blocks again.
        [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
    }
}

void run_feed(Feed& feed, FeedsShared& shared, const std::string& log) {
    // A negative result is handled as no watch; the loop then rechecks the log at least once a
    // second.
    const int inotify = watch_folder_of(log);
    Offering offering;
    // Taken from the starting progress, so the first catch-up counts only records sent in this
    // run.
    offering.records_before = feed.cursor.progress().records_total;
    std::string problem;
    std::string reported;
    bool probed = false;
    bool healthy = true;
    bool sink_woke = false;
    while (!shared.stopping && healthy) {
        const ReadOutcome outcome = feed.cursor.read(problem);
        // A read problem is said once while it persists; reported is cleared after any read that
        // did not fail, so a recurrence is said again.
        if (outcome == ReadOutcome::failed && problem != reported) {
            say("%s", problem.c_str());
        }
        reported = outcome == ReadOutcome::failed ? problem : "";
        problem.clear();
        // Probed once, after the first read. A failed probe marks the feed as not delivering, so a
        // later successful offer says "delivering again" and starts timing the backlog.
        if (!probed) {
            probed = true;
            if (const std::string why = feed.sink->probe(feed.cursor.host()); !why.empty()) {
                report(feed, why + "; the records wait in the log until it can be reached");
                offering.delivering = false;
                offering.catching_up.reset();
            }
        }
        // A wake by the sink forces an offer even while retrying without a due time.
        if (sink_woke || wants_offer(feed, offering, Clock::now())) {
            healthy = offer(feed, offering, shared, false);
        }
        // Caught up only when the reader waits for the log to grow and no entry is pending.
        if (offering.catching_up && outcome == ReadOutcome::waiting &&
            feed.cursor.pending().empty()) {
            note_caught_up(feed, offering);
        }
        if (healthy && !shared.stopping) {
            // More to read means no wait, so the loop reads on at once.
            sink_woke = wait_for_change(inotify, feed, shared,
                                        outcome == ReadOutcome::more
                                            ? milliseconds{0}
                                            : wait_time(feed, offering, Clock::now()));
        }
    }
    // A last offer with stopping set, skipped while the sink is in retry; its result is ignored.
    if (healthy && !offering.retrying && !feed.cursor.pending().empty()) {
        offer(feed, offering, shared, true);
    }
    if (!healthy) {
        const std::scoped_lock lock(shared.mutex);
        shared.failed = true;
    }
    if (inotify >= 0) {
        close(inotify);
    }
    // done is set before the notify, so stop_feeds' check sees it when it wakes.
    feed.done = true;
    signal_event(shared.notify_fd);
}
