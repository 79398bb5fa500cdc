// SPDX-License-Identifier: MIT
#include "logtool/follow/state_saver.h"

#include "logtool/common/message.h"
#include "logtool/common/stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An acknowledgment is on disk this long after it came at most, so that a
// follower killed then sends a sink again little more than was in flight,
// and a backfill still writes the file only a few times a second.
constexpr milliseconds save_delay{50};
// A state that cannot be saved is tried again this often, not at every
// acknowledgment: a full disk is not emptied by trying.
constexpr milliseconds retry_delay{1000};

} // namespace

bool StateSaver::save(FeedsShared& shared) {
    FollowState state;
    {
        const std::scoped_lock lock(shared.mutex);
        if (!shared.changed) {
            return true; // what was saved last, or read at the start
        }
        state = shared.state;
        shared.changed = false;
    }
    problem_.clear();
    if (write_state(path_, state, problem_)) {
        return true;
    }
    error_ = errno;
    const std::scoped_lock lock(shared.mutex);
    shared.changed = true;
    return false;
}

bool StateSaver::lacked_room() const {
    return !problem_.empty() && (error_ == ENOSPC || error_ == EDQUOT);
}

void StateSaver::tell(bool retrying) {
    if (problem_.empty()) {
        if (!said_.empty()) {
            say("the state file: saved again");
        }
        said_.clear();
        return;
    }
    if (problem_ != said_) {
        say("%s%s", problem_.c_str(), retrying ? "; trying again until it works" : "");
    }
    said_ = problem_;
}

void save_until_stopped(FeedsShared& shared, StateSaver& saver, const sigset_t& unblocked) {
    std::optional<Clock::time_point> save_at;
    bool failed = false;
    while (!stop_requested() && !failed) {
        milliseconds wait{1000};
        if (save_at) {
            wait =
                std::max(milliseconds{0}, std::chrono::ceil<milliseconds>(*save_at - Clock::now()));
        }
        wait_for_event(shared.notify_fd, wait, unblocked);
        bool changed = false;
        {
            const std::scoped_lock lock(shared.mutex);
            failed = shared.failed;
            changed = shared.changed;
        }
        if (changed && !save_at) {
            save_at = Clock::now() + save_delay;
        }
        if (save_at && Clock::now() >= *save_at) {
            const bool saved = saver.save(shared);
            saver.tell(true);
            save_at.reset();
            if (!saved) {
                save_at = Clock::now() + retry_delay;
            }
        }
    }
}
