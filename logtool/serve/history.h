// SPDX-License-Identifier: MIT
// What the server keeps of a log in memory: every minute reduced to a few
// numbers for the whole log, the last two days record by record, the daily
// summary and the latest record. Filled at the start and as the log grows;
// one writer, many readers under the mutex.
#pragma once

#include "logtool/reading/log_entry.h"
#include "logtool/summary/summary.h"
#include "logtool/time/calendar.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <shared_mutex>
#include <vector>

// One minute of UTC: a year at a record a second is 525,600 of them.
struct MinuteBucket {
    std::int64_t minute; // since 1970-01-01 00:00 UTC
    std::int64_t tenths_sum;
    std::int32_t darkest; // of the known light values; -1 where none is known
    std::int32_t brightest;
    std::uint32_t records;
    std::uint32_t saturated;
    std::int16_t coldest; // tenths of a degree, below zero where it is
    std::int16_t warmest;
    std::uint16_t reconnections; // after a record of this minute; counted up to 65535
    std::uint16_t breaks;        // records after its first that the line breaks before
    bool breaks_first;           // the line breaks before its first record
};

enum RecentFlag : std::uint8_t {
    saturated_flag = 1,
    break_flag = 2,        // the line breaks before it: a gap, a comment, time going back
    reconnection_flag = 4, // the logger reconnected after it
};

struct RecentRecord {
    std::int64_t utc; // seconds
    std::int32_t light;
    std::int16_t tenths;
    std::uint8_t flags;
};

// How long the records are kept one by one, and how many at most: two days
// at a record a second, both ends included, however the instants jump.
inline constexpr std::int64_t recent_seconds = 2 * seconds_per_day;
inline constexpr std::size_t most_recent_records = recent_seconds + 1;

class History {
  public:
    // A record or a reconnection, in the order read.
    void add(const LogEntry& entry);

    // Hands on each minute from first to last (minutes since 1970, UTC)
    // that has a record or a reconnection, in time order.
    template <typename OnMinute>
    void for_minutes(std::int64_t first, std::int64_t last, const OnMinute& on_minute) const;

    [[nodiscard]] const std::deque<RecentRecord>& recent() const {
        return recent_;
    }
    // Whether recent() holds every record read from this instant (seconds) on.
    [[nodiscard]] bool recent_from(std::int64_t utc) const {
        return !recent_.empty() && (!dropped_latest_ || utc > *dropped_latest_);
    }
    [[nodiscard]] const Summary& summary() const {
        return summary_;
    }
    [[nodiscard]] const std::optional<LogEntry>& latest() const {
        return latest_;
    }
    // The earliest and the latest instant of a record (time can go back).
    [[nodiscard]] std::int64_t first_utc() const {
        return first_utc_;
    }
    [[nodiscard]] std::int64_t last_utc() const {
        return last_utc_;
    }
    // The median step in seconds, once there are two records.
    [[nodiscard]] std::optional<std::int64_t> interval() const;

    mutable std::shared_mutex mutex;

  private:
    MinuteBucket& bucket_at(std::int64_t utc);
    void merge_late_minutes();

    // By minute; those that came after a later one wait in late_, sorted
    // too, until they are many enough for a merge to cost little each.
    std::vector<MinuteBucket> buckets_;
    std::map<std::int64_t, MinuteBucket> late_;
    std::map<std::int64_t, MinuteBucket>::iterator late_hint_ = late_.end();
    std::deque<RecentRecord> recent_;            // in the order read
    std::optional<std::int64_t> dropped_latest_; // of the records no longer in recent_
    Summary summary_;
    std::optional<LogEntry> latest_;
    std::int64_t first_utc_ = 0;
    std::int64_t last_utc_ = 0;
};

template <typename OnMinute>
void History::for_minutes(std::int64_t first, std::int64_t last, const OnMinute& on_minute) const {
    auto at = std::lower_bound(
        buckets_.begin(), buckets_.end(), first,
        [](const MinuteBucket& bucket, std::int64_t wanted) { return bucket.minute < wanted; });
    auto late = late_.lower_bound(first);
    for (;;) {
        const bool from_late = late != late_.end() && late->first <= last &&
                               (at == buckets_.end() || late->first < at->minute);
        if (from_late) {
            on_minute((late++)->second);
        } else if (at != buckets_.end() && at->minute <= last) {
            on_minute(*at++);
        } else {
            return;
        }
    }
}
