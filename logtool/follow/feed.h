// SPDX-License-Identifier: MIT
// One sink of the follower on a thread of its own: its cursor over the log,
// its offers, and its messages; what it shares with the follower's main
// thread, which saves the state and stops the feeds.
#pragma once

#include "logtool/follow/state.h"
#include "logtool/reading/log_tail.h"
#include "logtool/sinks/sink.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>

struct FeedsShared {
    std::mutex mutex; // guards state, changed, failed
    FollowState state;
    bool changed = false; // state holds progress not yet saved
    bool failed = false;  // a sink failed for good
    std::atomic<bool> stopping{false};
    int notify_fd = -1; // an eventfd that wakes the main thread
    int stop_fd = -1;   // an eventfd that wakes every feed to stop
};

struct Feed {
    Feed(std::unique_ptr<Sink> made, LogTail reading)
        : sink(std::move(made)), cursor(std::move(reading)) {}

    std::unique_ptr<Sink> sink;
    LogTail cursor;   // the sink's reading of the log, which moves on as it holds entries
    int wake_fd = -1; // an eventfd that the sink's answers write
    std::atomic<bool> done{false};
};

// Wakes whoever polls the eventfd.
void signal_event(int fd);

// The main thread's wait for the eventfd, at most wait, with the signals
// that unblocked lets through: a stop never waits for the time-out.
void wait_for_event(int fd, std::chrono::milliseconds wait, const sigset_t& unblocked);

// Reads and offers until the follower stops or the sink fails for good,
// then offers once more what can be delivered at once.
void run_feed(Feed& feed, FeedsShared& shared, const std::string& log);
