// SPDX-License-Identifier: MIT
#include "logtool/serve/history.h"

#include "logtool/time/line_breaks.h"

#include <algorithm>
#include <limits>

namespace {

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

std::int16_t tenths_of(int tenths) {
    return static_cast<std::int16_t>(std::clamp<int>(tenths,
                                                     std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

void count_up(std::uint16_t& count) {
    if (count < std::numeric_limits<std::uint16_t>::max()) {
        ++count;
    }
}

} // namespace

std::optional<std::int64_t> History::interval() const {
    if (summary_.steps.total == 0) {
        return std::nullopt;
    }
    return usual_step(summary_.steps);
}

MinuteBucket& History::bucket_at(std::int64_t utc) {
    const std::int64_t minute = floor_div(utc, 60);
    if (!buckets_.empty() && buckets_.back().minute == minute) {
        return buckets_.back();
    }
    const MinuteBucket fresh{minute, 0, -1, -1, 0, 0, 0, 0, 0, 0, false};
    if (buckets_.empty() || buckets_.back().minute < minute) {
        return buckets_.emplace_back(fresh);
    }
    // Time went back: a minute seen before, or one that waits with the late,
    // most often the one of the record before.
    if (late_hint_ != late_.end() && late_hint_->first == minute) {
        return late_hint_->second;
    }
    const auto at = std::lower_bound(
        buckets_.begin(), buckets_.end(), minute,
        [](const MinuteBucket& bucket, std::int64_t wanted) { return bucket.minute < wanted; });
    if (at != buckets_.end() && at->minute == minute) {
        return *at;
    }
    late_hint_ = late_.try_emplace(minute, fresh).first;
    return late_hint_->second;
}

// An insertion into the middle of the minutes moves all after it: after a
// step back every new minute would, and the reading turn quadratic.
void History::merge_late_minutes() {
    const auto middle = static_cast<std::ptrdiff_t>(buckets_.size());
    for (const auto& [minute, bucket] : late_) {
        buckets_.push_back(bucket);
    }
    late_.clear();
    late_hint_ = late_.end();
    std::inplace_merge(
        buckets_.begin(), buckets_.begin() + middle, buckets_.end(),
        [](const MinuteBucket& a, const MinuteBucket& b) { return a.minute < b.minute; });
}

void History::add(const LogEntry& entry) {
    if (entry.kind == EntryKind::reconnection) {
        // A reconnection before the first record has no record to follow.
        if (latest_) {
            count_up(bucket_at(entry.time.utc).reconnections);
            if (!recent_.empty()) {
                recent_.back().flags |= reconnection_flag;
            }
        }
        return;
    }
    const std::optional<Instant> previous = summary_.previous;
    add_to_summary(summary_, entry);
    const bool breaks = previous && breaks_between(entry.time.utc - previous->utc,
                                                   entry.after_comment, usual_step(summary_.steps));
    const Record& record = entry.record;
    const std::int64_t utc = entry.time.utc;
    MinuteBucket& bucket = bucket_at(utc);
    const std::int16_t tenths = tenths_of(record.temperature_tenths);
    if (bucket.records == 0) {
        bucket.coldest = tenths;
        bucket.warmest = tenths;
        bucket.breaks_first = breaks;
    } else if (breaks) {
        count_up(bucket.breaks);
    }
    bucket.coldest = std::min(bucket.coldest, tenths);
    bucket.warmest = std::max(bucket.warmest, tenths);
    bucket.tenths_sum += tenths;
    if (record.light >= 0) {
        bucket.darkest = bucket.darkest < 0 ? record.light : std::min(bucket.darkest, record.light);
        bucket.brightest = std::max(bucket.brightest, record.light);
    }
    bucket.records += bucket.records < std::numeric_limits<std::uint32_t>::max() ? 1 : 0;
    bucket.saturated += record.saturated ? 1 : 0;
    const auto flags = static_cast<std::uint8_t>((record.saturated ? saturated_flag : 0) |
                                                 (breaks ? break_flag : 0));
    recent_.push_back({utc, record.light, tenths, flags});
    if (!latest_) {
        first_utc_ = utc;
        last_utc_ = utc;
    }
    first_utc_ = std::min(first_utc_, utc);
    last_utc_ = std::max(last_utc_, utc);
    // Two days before the record just read, not before the latest instant,
    // which one dated years ahead would make drop every record after it;
    // and by count, since a front dated ahead, or one left behind by a
    // clock set back, does not age.
    while (recent_.size() > most_recent_records || recent_.front().utc < utc - recent_seconds) {
        dropped_latest_ =
            std::max(dropped_latest_.value_or(recent_.front().utc), recent_.front().utc);
        recent_.pop_front();
    }
    // A merge costs all the minutes: once late ones are an eighth of them.
    constexpr std::size_t least_merged = 1024;
    if (late_.size() > std::max(least_merged, buckets_.size() / 8)) {
        merge_late_minutes();
    }
    latest_ = entry;
}
