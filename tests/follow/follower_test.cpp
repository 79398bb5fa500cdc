// SPDX-License-Identifier: MIT
// The whole follower, on its own threads, with sinks played by the test:
// one that hangs, one that refuses a while, one that holds only part of
// what it is offered, one that takes everything. Each gets every record
// once, none waits for another, and the state file carries them on.
#include "logtool/follow/follow.h"
#include "tests/follow/log_files.h"
#include "tests/logtool/support.h"

#include <array>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// 2026-12-14 00:00:00 UTC
constexpr std::int64_t day = 1797206400;

enum class Way { takes, hangs, refuses_at_first, holds_half };

// What a played sink held, kept by the test: the follower owns the sink
// and ends it when it stops.
class Ledger {
  public:
    void add(std::int64_t utc) {
        const std::scoped_lock lock(mutex_);
        held_.push_back(utc);
    }
    [[nodiscard]] std::vector<std::int64_t> held() const {
        const std::scoped_lock lock(mutex_);
        return held_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::int64_t> held_;
};

class PlayedSink : public Sink {
  public:
    PlayedSink(std::string name, Way way, Ledger& ledger)
        : name_(std::move(name)), way_(way), ledger_(ledger) {}

    [[nodiscard]] std::string name() const override {
        return name_;
    }

    OfferResult offer(std::span<const LogEntry> entries, bool /*stopping*/) override {
        std::unique_lock lock(mutex_);
        ++offers_;
        if (way_ == Way::hangs) {
            // A server that never answers, until the follower gives up on it.
            answered_.wait(lock, [this] { return interrupted_; });
            return {0, SinkState::retry, 1000ms, "hung"};
        }
        if (entries.empty()) {
            return {};
        }
        if (way_ == Way::refuses_at_first && offers_ <= 5) {
            return {0, SinkState::retry, 20ms, "not yet"};
        }
        // Half of what is offered, and at least one: acknowledgments that
        // come in pieces, out of step with the offers.
        const std::size_t count =
            way_ == Way::holds_half ? std::max<std::size_t>(1, entries.size() / 2) : entries.size();
        for (const LogEntry& entry : entries.first(count)) {
            if (entry.kind == EntryKind::record) {
                ledger_.add(entry.time.utc);
            }
        }
        return {entries[count - 1].serial, SinkState::ready,
                std::chrono::milliseconds{way_ == Way::holds_half ? 10 : 0}, ""};
    }

    void interrupt() override {
        const std::scoped_lock lock(mutex_);
        interrupted_ = true;
        answered_.notify_all();
    }

  private:
    std::string name_;
    Way way_;
    Ledger& ledger_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool interrupted_ = false;
    int offers_ = 0;
};

struct FollowerRun {
    std::array<Ledger, 4> sinks; // takes, hangs, refuses, half
    std::thread thread;
    int status = -1;
};

void start(FollowerRun& run, const FollowConfig& config, const std::vector<Way>& ways) {
    std::vector<std::unique_ptr<Sink>> sinks;
    const char* names[] = {"takes", "hangs", "refuses", "half"};
    for (const Way way : ways) {
        const auto index = static_cast<std::size_t>(way);
        sinks.push_back(std::make_unique<PlayedSink>(names[index], way, run.sinks[index]));
    }
    run.thread = std::thread([&run, &config, owned = std::move(sinks)]() mutable {
        run.status = follow_sinks(config, std::move(owned));
    });
}

// SIGTERM reaches a thread that does not block it: this one, not the
// follower's; its handler only sets the flag that the follower looks at.
int stop(FollowerRun& run) {
    kill(getpid(), SIGTERM);
    run.thread.join();
    return run.status;
}

bool wait_for(const std::function<bool()>& condition) {
    for (int i = 0; i < 300 && !condition(); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

TEST(Follower, EverySinkGetsEveryRecordOnceAndNoneWaitsForAnother) {
    use_time_zone("UTC");
    const TempFolder folder;
    FollowConfig config;
    config.log = folder.path("temp.log");
    config.state = folder.path("state");
    config.from_start = true;
    append(config.log, lines_from(day, 50));
    const std::vector<Way> ways{Way::takes, Way::hangs, Way::refuses_at_first, Way::holds_half};
    {
        FollowerRun run;
        start(run, config, ways);
        append(config.log, lines_from(day + 50, 50));
        for (const std::size_t sink : {0, 2, 3}) {
            EXPECT_TRUE(wait_for([&] { return run.sinks[sink].held().size() >= 100; })) << sink;
        }
        EXPECT_EQ(stop(run), 0);
        for (const std::size_t sink : {0, 2, 3}) {
            EXPECT_EQ(run.sinks[sink].held(), instants(day, 100)) << sink;
        }
        EXPECT_EQ(run.sinks[1].held(), std::vector<std::int64_t>{});
    }
    // Started again, each goes on after what it held: the hung one from the
    // start, the others with the new records only.
    append(config.log, lines_from(day + 100, 10));
    FollowerRun again;
    start(again, config, ways);
    for (const std::size_t sink : {0, 2, 3}) {
        EXPECT_TRUE(wait_for([&] { return again.sinks[sink].held().size() >= 10; })) << sink;
    }
    EXPECT_EQ(stop(again), 0);
    for (const std::size_t sink : {0, 2, 3}) {
        EXPECT_EQ(again.sinks[sink].held(), instants(day + 100, 10)) << sink;
    }
    EXPECT_EQ(again.sinks[1].held(), std::vector<std::int64_t>{});
}

} // namespace
