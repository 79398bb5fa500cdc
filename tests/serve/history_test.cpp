// SPDX-License-Identifier: MIT
// What serve keeps of a log in memory, fed as the reading feeds it: the
// records kept one by one stay bounded in number whatever their instants
// do, and the minutes stay in time order, one per minute, when time goes
// back.
#include "logtool/serve/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace {

// 14.12.2026 9:00:00 UTC.
constexpr std::int64_t start = 1797238800;
constexpr std::int64_t year = 365 * seconds_per_day;

LogEntry record_at(std::int64_t utc, int tenths) {
    LogEntry entry;
    entry.kind = EntryKind::record;
    entry.time = {utc, 0};
    entry.record.temperature_tenths = tenths;
    entry.record.light = tenths * 3;
    return entry;
}

// A stretch of records step seconds apart from first on.
struct Stretch {
    std::int64_t first;
    int count;
    std::int64_t step;
};

struct Case {
    const char* what;
    std::vector<Stretch> stretches; // read one after the other
};

TEST(HistoryRecent, TheRecordsKeptOneByOneStayBoundedWhateverTheirInstants) {
    // More records at a record a second than two days hold, after the odd one.
    const int many = static_cast<int>(recent_seconds) + 20000;
    const std::vector<Case> cases{
        {"a record dated 2036 for a moment",
         {{start, 100, 1}, {start + 10 * year, 1, 1}, {start + 100, many, 1}}},
        {"the clock set back a year", {{start, 100, 1}, {start - year, many, 1}}},
        {"in order", {{start, many, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        History history;
        std::int64_t last = 0;
        for (const Stretch& stretch : c.stretches) {
            for (int i = 0; i < stretch.count; ++i) {
                last = stretch.first + i * stretch.step;
                history.add(record_at(last, 200 + i % 50));
            }
        }
        // Two days of them at a record a second, the newest.
        const std::deque<RecentRecord>& recent = history.recent();
        EXPECT_EQ(recent.size(), most_recent_records);
        EXPECT_EQ(recent.back().utc, last);
        EXPECT_EQ(recent.front().utc, last - static_cast<std::int64_t>(most_recent_records) + 1);
    }
}

// What a minute must hold, from the records the test fed.
struct Minute {
    std::int64_t minute;
    std::uint32_t records = 0;
    std::int64_t tenths_sum = 0;
    int coldest = 0;
    int warmest = 0;
    bool operator==(const Minute&) const = default;
};

void PrintTo(const Minute& m, std::ostream* out) {
    *out << m.minute << ": " << m.records << " records, sum " << m.tenths_sum << ", " << m.coldest
         << " to " << m.warmest;
}

std::vector<Minute> served_minutes(const History& history, std::int64_t first, std::int64_t last) {
    std::vector<Minute> minutes;
    history.for_minutes(first, last, [&minutes](const MinuteBucket& bucket) {
        minutes.push_back(
            {bucket.minute, bucket.records, bucket.tenths_sum, bucket.coldest, bucket.warmest});
    });
    return minutes;
}

TEST(HistoryMinutes, StayInTimeOrderOnePerMinuteWhenTimeGoesBack) {
    const std::int64_t month = 30 * seconds_per_day;
    const std::vector<Case> cases{
        {"in order", {{start, 3000, 60}}},
        {"a year back", {{start, 3000, 60}, {start - year, 3000, 60}}},
        {"a year back, then a month back among them",
         {{start, 3000, 60}, {start - year, 1500, 60}, {start - year - month, 1500, 60}}},
        {"back into minutes read before, kept and late alike",
         {{start, 3000, 60},
          {start - year, 1500, 60},
          {start + 15, 3000, 60},
          {start - year + 15, 1500, 60}}},
        {"three records a minute, a year back", {{start, 6000, 20}, {start - year, 6000, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        History history;
        std::map<std::int64_t, Minute> expected;
        for (const Stretch& stretch : c.stretches) {
            for (int i = 0; i < stretch.count; ++i) {
                const std::int64_t utc = stretch.first + i * stretch.step;
                const int tenths = 200 + i % 50;
                history.add(record_at(utc, tenths));
                const std::int64_t minute = utc / 60;
                Minute& m = expected.try_emplace(minute, Minute{minute, 0, 0, tenths, tenths})
                                .first->second;
                ++m.records;
                m.tenths_sum += tenths;
                m.coldest = std::min(m.coldest, tenths);
                m.warmest = std::max(m.warmest, tenths);
            }
        }
        const auto minutes_of = [&expected](std::int64_t first, std::int64_t last) {
            std::vector<Minute> minutes;
            for (auto at = expected.lower_bound(first); at != expected.end() && at->first <= last;
                 ++at) {
                minutes.push_back(at->second);
            }
            return minutes;
        };
        const std::int64_t everything = std::numeric_limits<std::int64_t>::max();
        EXPECT_EQ(served_minutes(history, -everything, everything),
                  minutes_of(-everything, everything));
        // A stretch from inside the earliest minutes to inside the latest.
        const std::int64_t first = expected.begin()->first + 700;
        const std::int64_t last = expected.rbegin()->first - 700;
        EXPECT_EQ(served_minutes(history, first, last), minutes_of(first, last));
    }
}

} // namespace
