// SPDX-License-Identifier: MIT
// What serve keeps of a log in memory, fed as the reading feeds it: the
// records kept one by one stay bounded in number whatever their instants
// do.
#include "logtool/serve/history.h"

#include <gtest/gtest.h>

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

} // namespace
