// SPDX-License-Identifier: MIT
// The records that a reading has read, as far back as it remembers them:
// what tells the records that an overlapping rotated copy repeats from new
// ones that a clock set back wrote at instants already read.
#pragma once

#include "logtool/reading/log_entry.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A record by its instant and its readings: two lines that the logger
// wrote alike. Read as the reader hands it on (below zero or raw).
struct RecordKey {
    std::int64_t utc;
    std::int32_t light;
    std::int16_t tenths;
    bool saturated;
    bool operator==(const RecordKey&) const = default;
};

// The last records read, unless a reading says otherwise: a day and a half
// at a record a second, 2 MB.
inline constexpr std::size_t remembered_records = std::size_t{1} << 17;

class RecordMemory {
  public:
    // Remembers up to capacity records, rounded down to a power of two.
    explicit RecordMemory(std::size_t capacity) : mask_(std::bit_floor(capacity) - 1) {}

    // Every record read comes here: inline, into a ring that takes its
    // memory as the records come, so that a short log costs little, and all
    // of it at once beyond that, so that no copy is left behind in the heap.
    void remember(const RecordKey& key) {
        if (keys_.size() <= mask_) [[unlikely]] {
            if (keys_.size() == first_size) {
                keys_.reserve(mask_ + 1);
            }
            keys_.push_back(key);
        } else {
            keys_[count_ & mask_] = key;
        }
        ++count_;
    }
    void remember(std::span<const RecordKey> keys);

    // A file begins: its first record may repeat any record remembered.
    void begin_file() {
        next_.reset();
        run_ended_ = false;
    }
    // Whether the record repeats records read before, as a copy does: the
    // first of a file found among all that are remembered, the newest
    // first, and each one after it the record that followed that one. Once
    // one is not, none of the file is.
    bool repeats(const RecordKey& key);

    // The newest ones remembered, at most this many, oldest first.
    [[nodiscard]] std::vector<RecordKey> newest(std::size_t most) const;

    [[nodiscard]] bool empty() const {
        return count_ == 0;
    }

  private:
    [[nodiscard]] const RecordKey& at(std::uint64_t index) const {
        return keys_[index & mask_];
    }
    [[nodiscard]] std::uint64_t kept() const {
        return keys_.size();
    }

    static constexpr std::size_t first_size = 1024;

    std::uint64_t mask_;
    std::vector<RecordKey> keys_;
    std::uint64_t count_ = 0;           // remembered so far, the forgotten included
    std::optional<std::uint64_t> next_; // the index of the record a repeat goes on with
    bool run_ended_ = false;
};
