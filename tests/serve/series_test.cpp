// SPDX-License-Identifier: MIT
// /api/series against the records the test wrote: each slot's extremes,
// mean and counts computed here from the records themselves, the records
// one by one where they are few, the gaps at every zoom, and the same from
// the rotated and compressed copies that hold an older stretch.
#include "tests/feeds/records.h"
#include "tests/follow/log_files.h"
#include "tests/serve/serve_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

constexpr std::int64_t step = 10;
// 27.03.2026 00:00 in Europe/Berlin, four days before the clocks go forward
// in the morning of the 29th.
constexpr std::int64_t first_utc = 1774566000;
constexpr std::int64_t day = 86400;

struct Expected {
    long records = 0;
    int coldest = 0;
    int warmest = 0;
    std::int64_t sum = 0;
    std::int32_t darkest = -1;
    std::int32_t brightest = -1;
    long saturated = 0;
};

// The records of each slot of step_ms, by the slot's start.
std::map<std::int64_t, Expected> expected_slots(const std::vector<TestRecord>& records,
                                                std::int64_t from_ms, std::int64_t to_ms,
                                                std::int64_t step_ms) {
    std::map<std::int64_t, Expected> slots;
    for (const TestRecord& record : records) {
        const std::int64_t ms = record.utc * 1000;
        if (ms < from_ms - (from_ms % step_ms) || ms > to_ms) {
            continue;
        }
        Expected& slot = slots[ms - ms % step_ms];
        slot.coldest = slot.records == 0 ? record.tenths : std::min(slot.coldest, record.tenths);
        slot.warmest = slot.records == 0 ? record.tenths : std::max(slot.warmest, record.tenths);
        ++slot.records;
        slot.sum += record.tenths;
        if (record.light >= 0) {
            slot.darkest = slot.darkest < 0 ? record.light : std::min(slot.darkest, record.light);
            slot.brightest = std::max(slot.brightest, record.light);
        }
        slot.saturated += record.saturated ? 1 : 0;
    }
    return slots;
}

nlohmann::json light_json(std::int32_t light) {
    return light < 0 ? nlohmann::json() : nlohmann::json(light);
}

// Four days of records, with an outage of half an hour on the second day
// and one of 50 s (five steps) on the fourth, split as rotation leaves
// them: the first day compressed, the second plain and beginning with the
// last records of the first, the rest in the log.
class SeriesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
        folder_ = new TempFolder;
        std::string text;
        auto all = make_records(first_utc, static_cast<int>(4 * day / step), step, 7, text);
        for (const TestRecord& record : all) {
            const bool outage =
                (record.utc >= first_utc + day + 36000 && record.utc < first_utc + day + 37800) ||
                (record.utc > first_utc + 3 * day + 7200 &&
                 record.utc < first_utc + 3 * day + 7250);
            if (!outage) {
                records_->push_back(record);
            }
        }
        std::string days[3];
        for (const TestRecord& record : *records_) {
            const std::size_t part = record.utc < first_utc + day       ? 0
                                     : record.utc < first_utc + 2 * day ? 1
                                                                        : 2;
            days[part] += record_line(record.utc, tenths_as_logged(record.tenths), record.light,
                                      record.saturated) +
                          "\n";
        }
        // Copied and truncated while the logger wrote: the copies overlap.
        std::size_t overlap = days[0].size();
        for (int line = 0; line < 6; ++line) {
            overlap = days[0].rfind('\n', overlap - 1);
        }
        days[1] = days[0].substr(overlap + 1) + days[1];
        compress(folder_->write_file("temp.log.2", days[0]), folder_->path("temp.log.2.gz"));
        append(folder_->path("temp.log.1"), days[1]);
        append(folder_->path("temp.log"), days[2]);
        server_ = new ServeProcess({folder_->path("temp.log")});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }

    static nlohmann::json series(std::int64_t from, std::int64_t to, int points) {
        return get_json(server_->port(), "/api/series?from=" + std::to_string(from) +
                                             "&to=" + std::to_string(to) +
                                             "&points=" + std::to_string(points));
    }

    // Every row with records against the records of its slot, every slot
    // with records in a row; gives the rows' instants, gaps included.
    static void check_slots(const nlohmann::json& answer, std::int64_t from, std::int64_t to) {
        const std::int64_t step_ms = answer["step_ms"];
        ASSERT_FALSE(answer["raw"].get<bool>());
        const auto expected = expected_slots(*records_, from, to, step_ms);
        std::size_t with_records = 0;
        for (const auto& row : answer["rows"]) {
            if (row[7] == 0) {
                continue;
            }
            ++with_records;
            const auto slot = expected.find(row[0].get<std::int64_t>());
            ASSERT_NE(slot, expected.end()) << row.dump();
            const Expected& e = slot->second;
            EXPECT_EQ(row[7], e.records) << row.dump();
            EXPECT_DOUBLE_EQ(row[1].get<double>(), e.coldest / 10.0) << row.dump();
            EXPECT_DOUBLE_EQ(row[2].get<double>(),
                             std::round(static_cast<double>(e.sum) / e.records) / 10.0)
                << row.dump();
            EXPECT_DOUBLE_EQ(row[3].get<double>(), e.warmest / 10.0) << row.dump();
            EXPECT_EQ(row[4], light_json(e.darkest)) << row.dump();
            EXPECT_EQ(row[5], light_json(e.brightest)) << row.dump();
            EXPECT_EQ(row[6], e.saturated) << row.dump();
        }
        EXPECT_EQ(with_records, expected.size());
    }

    // A row without records between the rows that hold the records either
    // side of each outage that the stretch holds whole.
    static void check_gaps(const nlohmann::json& answer, std::int64_t from, std::int64_t to) {
        const bool raw = answer["raw"];
        const std::int64_t step_ms = answer["step_ms"];
        const auto& rows = answer["rows"];
        for (std::size_t i = 1; i < records_->size(); ++i) {
            const std::int64_t before = (*records_)[i - 1].utc * 1000;
            const std::int64_t after = (*records_)[i].utc * 1000;
            if (after - before <= 3 * step * 1000 || before < from || after > to) {
                continue;
            }
            const std::int64_t after_row = raw ? after : after - after % step_ms;
            bool found = false;
            std::optional<std::int64_t> last_data;
            for (std::size_t r = 0; r < rows.size() && !found; ++r) {
                if (rows[r][7] != 0) {
                    last_data = rows[r][0].get<std::int64_t>();
                    continue;
                }
                std::optional<std::int64_t> next_data;
                for (std::size_t n = r + 1; n < rows.size() && !next_data; ++n) {
                    if (rows[n][7] != 0) {
                        next_data = rows[n][0].get<std::int64_t>();
                    }
                }
                found = rows[r][1].is_null() && last_data && *last_data <= before &&
                        (!next_data || *next_data >= after_row) && rows[r][0] > *last_data;
            }
            EXPECT_TRUE(found) << "no gap between " << before << " and " << after << " in "
                               << rows.size() << " rows of " << step_ms << " ms";
        }
    }

    static TempFolder* folder_;
    static std::vector<TestRecord>* records_;
    static ServeProcess* server_;
};

TempFolder* SeriesTest::folder_ = nullptr;
std::vector<TestRecord>* SeriesTest::records_ = new std::vector<TestRecord>;
ServeProcess* SeriesTest::server_ = nullptr;

TEST_F(SeriesTest, SlotsOfMinutesHoldTheExtremesOfTheirRecords) {
    const std::int64_t from = first_utc * 1000;
    const std::int64_t to = (first_utc + 4 * day) * 1000;
    for (const int points : {2, 300, 1200, 5000}) {
        const auto answer = series(from, to, points);
        EXPECT_EQ(answer["step_ms"].get<std::int64_t>() % 60000, 0);
        EXPECT_LE(answer["rows"].size(), 2U * points + 2);
        check_slots(answer, from, to);
        check_gaps(answer, from, to);
    }
}

TEST_F(SeriesTest, SlotsOfSecondsHoldTheExtremesOfTheirRecords) {
    // The newest hours come from memory, the oldest from the compressed copy.
    for (const std::int64_t start : {first_utc + 3 * day + 3600, first_utc + 3600}) {
        const std::int64_t from = start * 1000;
        const std::int64_t to = from + std::int64_t{21600} * 1000;
        const auto answer = series(from, to, 1200);
        EXPECT_EQ(answer["step_ms"], 18000);
        check_slots(answer, from, to);
        check_gaps(answer, from, to);
    }
}

TEST_F(SeriesTest, FewRecordsComeOneByOneWithTheGapsBetween) {
    // From memory, from the plain copy, from the compressed one, and across
    // the two where they overlap.
    for (const std::int64_t start : {first_utc + 3 * day + 6600, first_utc + day + 35000,
                                     first_utc + 600, first_utc + day - 1800}) {
        const std::int64_t from = start * 1000;
        const std::int64_t to = from + std::int64_t{3600} * 1000;
        const auto answer = series(from, to, 1200);
        ASSERT_TRUE(answer["raw"].get<bool>()) << start;
        std::vector<nlohmann::json> expected;
        for (const TestRecord& record : *records_) {
            if (record.utc * 1000 >= from && record.utc * 1000 <= to) {
                expected.push_back({record.utc * 1000, record.tenths / 10.0, record.tenths / 10.0,
                                    record.tenths / 10.0, light_json(record.light),
                                    light_json(record.light), record.saturated ? 1 : 0, 1});
            }
        }
        std::vector<nlohmann::json> rows;
        for (const auto& row : answer["rows"]) {
            if (row[7] != 0) {
                rows.push_back(row);
            }
        }
        EXPECT_EQ(nlohmann::json(rows), nlohmann::json(expected)) << start;
        check_gaps(answer, from, to);
    }
}

TEST_F(SeriesTest, AStretchWithoutRecordsHasNoRowsButItsAxis) {
    const std::int64_t from = (first_utc + day + 36100) * 1000;
    for (const int points : {10, 1200}) {
        const auto answer = series(from, from + std::int64_t{1200} * 1000, points);
        EXPECT_TRUE(answer["rows"].empty()) << answer.dump();
        EXPECT_FALSE(answer["ticks"].empty());
        EXPECT_EQ(answer["offsets"],
                  nlohmann::json::parse("[[" + std::to_string(from) + ",3600]]"));
    }
    const auto before = series(1000, 2000, 100);
    EXPECT_TRUE(before["rows"].empty());
}

TEST_F(SeriesTest, TheWholeLogByDefault) {
    const auto answer = get_json(server_->port(), "/api/series");
    EXPECT_EQ(answer["from"], records_->front().utc * 1000);
    EXPECT_EQ(answer["to"], records_->back().utc * 1000);
    check_slots(answer, answer["from"], answer["to"]);
}

} // namespace
