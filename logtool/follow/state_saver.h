// SPDX-License-Identifier: MIT
// The follower's saving of its state while the feeds run: soon after each
// change, and again while it cannot be saved, each outage said once.
#pragma once

#include "logtool/follow/feed.h"

#include <csignal>
#include <string>

class StateSaver {
  public:
    explicit StateSaver(std::string path) : path_(std::move(path)) {}

    // Saves the state if it changed since it was saved; false when it
    // cannot be, with the state kept to be saved again and problem() why.
    bool save(FeedsShared& shared);

    // Whether the last save failed for want of room (a full disk, a quota):
    // a fault to wait out, where a folder that is missing or that the
    // follower may not write is a setting to mend.
    [[nodiscard]] bool lacked_room() const;
    [[nodiscard]] const std::string& problem() const {
        return problem_;
    }

    // Says what the last save came to where it differs from what was said:
    // that it failed, and, when retrying, that the follower tries again;
    // or, after a failure, that it worked again.
    void tell(bool retrying);

  private:
    std::string path_;
    std::string problem_; // of the last save, "" when it worked
    int error_ = 0;       // errno of the last save that failed
    std::string said_;    // the failure said last, "" once saved again
};

// The main thread while the feeds run: saves the state soon after it
// changed, and once a second while it cannot be saved, until a stop signal
// or a sink that failed for good.
void save_until_stopped(FeedsShared& shared, StateSaver& saver, const sigset_t& unblocked);
