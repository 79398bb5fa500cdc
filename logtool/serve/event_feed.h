// SPDX-License-Identifier: MIT
// The events of /api/events, as server-sent events' text: the follower
// publishes each new record and reconnection, every stream waits for the
// ones after those it sent. The newest are kept, so that a slow stream
// skips ahead rather than holding memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class EventFeed {
  public:
    using Clock = std::chrono::steady_clock;

    void publish(std::string text);

    // The number of the next event to be published.
    [[nodiscard]] std::uint64_t next() const;

    // Waits until an event after those before next is published, until is
    // reached or the feed stops; appends the text of the events from next
    // on to out (the oldest kept, if those are gone) and moves next past
    // them. False once the feed stops.
    bool wait(std::uint64_t& next, std::string& out, Clock::time_point until);

    // Ends every wait, now and later.
    void stop();

  private:
    mutable std::mutex mutex_;
    std::condition_variable published_;
    std::deque<std::string> kept_;
    std::uint64_t first_kept_ = 0; // the number of kept_.front()
    bool stopped_ = false;
};
