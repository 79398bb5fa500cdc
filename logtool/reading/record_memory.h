// SPDX-License-Identifier: MIT
// The records that a reading has read, as far back as it remembers them:
// what tells the records that an overlapping rotated copy repeats from new
// ones that a clock set back wrote at instants already read.
#pragma once

#include "logtool/reading/log_entry.h"

#include <algorithm>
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

// The last records read: a day and a half at a record a second, 2 MB.
inline constexpr std::size_t remembered_records = std::size_t{1} << 17;

class RecordMemory {
  public:
    // Every record read comes here: inline, into a ring that grows as the
    // records come, so that a short log costs little.
    void remember(const RecordKey& key) {
        const std::size_t at = count_ % remembered_records;
        if (at == keys_.size()) [[unlikely]] {
            keys_.resize(std::min(remembered_records, std::max(keys_.size() * 2, first_size)));
        }
        keys_[at] = key;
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
        return keys_[index % remembered_records];
    }
    [[nodiscard]] std::uint64_t kept() const {
        return std::min<std::uint64_t>(count_, remembered_records);
    }

    static constexpr std::size_t first_size = 1024;

    std::vector<RecordKey> keys_;
    std::uint64_t count_ = 0;           // remembered so far, the forgotten included
    std::optional<std::uint64_t> next_; // the index of the record a repeat goes on with
    bool run_ended_ = false;
};
