// SPDX-License-Identifier: MIT
#include "logtool/serve/series.h"

#include "logtool/serve/series_slots.h"
#include "logtool/time/line_breaks.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

constexpr std::int64_t minute_ms = 60000;
constexpr std::int64_t second_ms = 1000;

// This rounds toward minus infinity for a positive divisor: -1 ms gives minute -1, not 0, so
// instants before 1970 land in the right minute or second.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// For a positive value this rounds up to a whole number of units: 1500 with 1000 gives 2000.
std::int64_t round_up(std::int64_t value, std::int64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// The minutes in memory, a slot of whole minutes each.
void add_minutes(const History& history, SeriesSlots& slots, std::int64_t from_ms,
                 std::int64_t to_ms) {
    // A bucket records reconnections only as a count, so the mark goes at the minute's start. It
    // is pulled up to from_ms so the first, partly asked-for minute still marks inside the
    // stretch.
    history.for_minutes(floor_div(from_ms, minute_ms), floor_div(to_ms, minute_ms),
                        [&slots, from_ms](const MinuteBucket& bucket) {
                            slots.add(readings_of(bucket));
                            if (bucket.reconnections > 0) {
                                slots.add_reconnection(
                                    std::max(bucket.minute * minute_ms, from_ms));
                            }
                        });
}

// The records kept one by one, if they reach back to from_ms.
bool add_recent(const History& history, SeriesSlots& slots, std::int64_t from_ms) {
    // When the records kept one by one do not reach back to from_ms, nothing is added and the
    // caller reads the files instead. Otherwise all of them are fed in, and the slots pass over
    // those outside the stretch.
    if (!history.recent_from(floor_div(from_ms, second_ms))) {
        return false;
    }
    const std::deque<RecentRecord>& recent = history.recent();
    for (const RecentRecord& record : recent) {
        slots.add(readings_of(record));
        if ((record.flags & reconnection_flag) != 0) {
            slots.add_reconnection(record.utc * second_ms);
        }
    }
    return true;
}

// The records of the files that hold the stretch, with the line's breaks
// decided as at the start, by the usual step of the whole log.
void add_from_files(LogFilesIndex& files, SeriesSlots& slots, std::int64_t from_ms,
                    std::int64_t to_ms, std::int64_t usual_step) {
    // Only records move previous, never reconnection entries, so the first record of the read
    // never breaks the line.
    std::optional<std::int64_t> previous;
    files.read_span(
        floor_div(from_ms, second_ms), floor_div(to_ms, second_ms), [&](const LogEntry& entry) {
            if (entry.kind == EntryKind::reconnection) {
                slots.add_reconnection(entry.time.utc * second_ms);
                return;
            }
            const Record& record = entry.record;
            const bool breaks = previous && breaks_between(entry.time.utc - *previous,
                                                           entry.after_comment, usual_step);
            previous = entry.time.utc;
            const auto flags = static_cast<std::uint8_t>((record.saturated ? saturated_flag : 0) |
                                                         (breaks ? break_flag : 0));
            // The temperature is clamped to the int16 range of RecentRecord, so file records share
            // the same path as kept ones.
            slots.add(readings_of(RecentRecord{
                entry.time.utc, record.light,
                static_cast<std::int16_t>(std::clamp(record.temperature_tenths, -32768, 32767)),
                flags}));
        });
}

} // namespace

Series make_series(const History& history, LogFilesIndex& files, std::int64_t from_ms,
                   std::int64_t to_ms, int points) {
    const std::int64_t span = to_ms - from_ms;
    // wanted is span/points rounded up, at least 1 ms. For a day, 86400000 / 1200 = 72000 ms,
    // which is a minute or more, so the slots become 120000 ms of whole minutes. For an hour,
    // 3600000 / 1200 = 3000 ms slots, with up to 1200 records kept one by one.
    const std::int64_t wanted = std::max<std::int64_t>(1, (span + points - 1) / points);
    std::shared_lock lock(history.mutex);
    // history.interval() is in seconds; 1 is used when none is known.
    const std::int64_t usual = history.interval().value_or(1);
    if (wanted >= minute_ms) {
        // keep_each 0 means slots only, so a stretch read by minutes is never drawn record by
        // record.
        SeriesSlots slots(from_ms, to_ms, round_up(wanted, minute_ms), 0);
        add_minutes(history, slots, from_ms, to_ms);
        return slots.finish(usual * second_ms);
    }
    SeriesSlots slots(from_ms, to_ms, round_up(wanted, second_ms),
                      static_cast<std::size_t>(points));
    if (!add_recent(history, slots, from_ms)) {
        // The lock is released before the slow file reads, since the slots hold no reference into
        // history. usual was already read under it.
        lock.unlock();
        add_from_files(files, slots, from_ms, to_ms, usual);
    }
    return slots.finish(usual * second_ms);
}
