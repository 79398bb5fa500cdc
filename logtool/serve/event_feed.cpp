// SPDX-License-Identifier: MIT
#include "logtool/serve/event_feed.h"

#include <algorithm>

namespace {

// A backlog of catching up after a pause, at most; a stream behind by more
// gets the newest.
constexpr std::size_t most_kept = 1000;

} // namespace

void EventFeed::publish(std::string text) {
    {
        const std::scoped_lock lock(mutex_);
        // Each event's number is its place counting from the first ever published; dropping the
        // front raises first_kept_ by one, so the numbers of the events kept never change.
        kept_.push_back(std::move(text));
        if (kept_.size() > most_kept) {
            kept_.pop_front();
            ++first_kept_;
        }
    }
    published_.notify_all();
}

std::uint64_t EventFeed::next() const {
    const std::scoped_lock lock(mutex_);
    return first_kept_ + kept_.size();
}

bool EventFeed::wait(std::uint64_t& next, std::string& out, Clock::time_point until) {
    std::unique_lock lock(mutex_);
    published_.wait_until(lock, until,
                          [&] { return stopped_ || first_kept_ + kept_.size() > next; });
    if (stopped_) {
        return false;
    }
    // A stream fallen behind the kept events skips to the oldest kept: with first_kept_ 500 and
    // next 200, it resumes at 500, and the 300 in between are lost to it.
    next = std::max(next, first_kept_);
    for (; next < first_kept_ + kept_.size(); ++next) {
        out += kept_[static_cast<std::size_t>(next - first_kept_)];
    }
    return true;
}

void EventFeed::stop() {
    {
        const std::scoped_lock lock(mutex_);
        stopped_ = true;
    }
    published_.notify_all();
}
