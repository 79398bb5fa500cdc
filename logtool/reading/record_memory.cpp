// SPDX-License-Identifier: MIT
#include "logtool/reading/record_memory.h"

// Each key goes through the inline remember, so the ring grows and wraps exactly as it would for
// single calls.
void RecordMemory::remember(std::span<const RecordKey> keys) {
    for (const RecordKey& key : keys) {
        remember(key);
    }
}

std::vector<RecordKey> RecordMemory::newest(std::size_t most) const {
    std::vector<RecordKey> keys;
    // Starts no further back than the ring still holds. With count_ 10, kept 8 and most 20, it
    // reads indices 2 to 9.
    for (std::uint64_t index = count_ - std::min<std::uint64_t>(most, kept()); index < count_;
         ++index) {
        keys.push_back(at(index));
    }
    return keys;
}

bool RecordMemory::repeats(const RecordKey& key) {
    // Stays false until begin_file resets it.
    if (run_ended_) {
        return false;
    }
    if (next_) {
        // The run ends when it has caught up with the newest record remembered, or when the next
        // remembered one differs.
        run_ended_ = *next_ == count_ || at(*next_) != key;
        *next_ += run_ended_ ? 0 : 1;
        return !run_ended_;
    }
    // Once per file: a copy's overlap is most often the last few records.
    const std::uint64_t oldest = count_ - kept();
    for (std::uint64_t index = count_; index-- > oldest;) {
        if (at(index) == key) {
            next_ = index + 1;
            return true;
        }
    }
    run_ended_ = true;
    return false;
}
