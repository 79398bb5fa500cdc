// SPDX-License-Identifier: MIT
// The one-pass reading of the common record against the field-by-field
// parser, on generated lines and on mutations of them: wherever the fast
// path takes a line, it must read it exactly as the full parser does, and
// a line that the full parser takes as a record is a record either way.
#include "logtool/reading/log_line.h"
#include "logtool/reading/record_fast_path.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// Mostly a value the logger writes, now and then one it never does.
std::string pick(std::mt19937& random, std::initializer_list<const char*> written,
                 std::initializer_list<const char*> never) {
    const auto& from = random() % 8 == 0 ? never : written;
    std::uniform_int_distribution<std::size_t> index(0, from.size() - 1);
    return *(from.begin() + static_cast<std::ptrdiff_t>(index(random)));
}

// A line near a record: every field from a set that holds the edges of its
// range, and now and then a value just past them or in a form the logger
// never writes.
std::string near_record(std::mt19937& random) {
    return pick(random, {"1", "9", "10", "28", "29", "30", "31"}, {"32", "0", "01", "001"}) + "." +
           pick(random, {"1", "2", "9", "12"}, {"13", "0", "02"}) + "." +
           pick(random, {"2026", "2024", "2100", "2000"}, {"0999", "999", "10000"}) + ";" +
           pick(random, {"0", "9", "23"}, {"24", "09", "00"}) + ":" +
           pick(random, {"00", "05", "59"}, {"60", "5", "000"}) + ":" +
           pick(random, {"00", "07", "59"}, {"60", "7"}) + ";" +
           pick(random, {"0", "23", "255", "256", "511"}, {"512", "1000", "023", "-1"}) + "," +
           pick(random, {"0", "5", "9"}, {"10", "", "-"}) + ";" +
           pick(random, {"\u00b0C"}, {"C", "\u00b0F", "\u00b0"}) + ";" +
           pick(random, {"-1", "0", "7864200", "123"}, {"7864201", "12345678", "01", "-2", ""}) +
           ";" + pick(random, {"ok", "err"}, {"OK", "er", "okk"}) +
           pick(random, {";"}, {"", ";;", "; "});
}

// The line with one byte changed, put in or taken out.
std::string mutated(std::mt19937& random, std::string line) {
    static const std::string bytes = "0123456789;:.,-okerC \r\xb0\xc2#";
    std::uniform_int_distribution<std::size_t> at(0, line.size());
    std::uniform_int_distribution<std::size_t> byte(0, bytes.size() - 1);
    const std::size_t where = at(random);
    switch (random() % 3) {
    case 0:
        line.insert(where, 1, bytes[byte(random)]);
        break;
    case 1:
        if (where < line.size()) {
            line.erase(where, 1);
        }
        break;
    default:
        if (where < line.size()) {
            line[where] = bytes[byte(random)];
        }
        break;
    }
    return line;
}

void expect_alike(const std::string& line) {
    Record fast{};
    const bool taken = read_common_record(line, fast);
    const LogLine full = parse_record_fields(line);
    if (taken) {
        ASSERT_EQ(full.kind, LineKind::record) << line;
        EXPECT_EQ(fast.stamp.year, full.record.stamp.year) << line;
        EXPECT_EQ(fast.stamp.month, full.record.stamp.month) << line;
        EXPECT_EQ(fast.stamp.day, full.record.stamp.day) << line;
        EXPECT_EQ(fast.stamp.hour, full.record.stamp.hour) << line;
        EXPECT_EQ(fast.stamp.minute, full.record.stamp.minute) << line;
        EXPECT_EQ(fast.stamp.second, full.record.stamp.second) << line;
        EXPECT_EQ(fast.temperature_tenths, full.record.temperature_tenths) << line;
        EXPECT_EQ(fast.light, full.record.light) << line;
        EXPECT_EQ(fast.saturated, full.record.saturated) << line;
    }
    // What the full parser refuses, the fast path must not take.
    if (full.kind != LineKind::record) {
        EXPECT_FALSE(taken) << line;
    }
}

TEST(RecordFastPath, ReadsEveryLineItTakesAsTheFullParserDoes) {
    const char* seed_text = std::getenv("PICDEM_TEST_SEED");
    const auto seed =
        seed_text != nullptr ? std::strtoul(seed_text, nullptr, 10) : std::random_device{}();
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    SCOPED_TRACE("PICDEM_TEST_SEED=" + std::to_string(seed));
    long fast_taken = 0;
    for (int i = 0; i < 200000 && !HasFailure(); ++i) {
        std::string line = near_record(random);
        for (int changes = static_cast<int>(random() % 4) - 1; changes > 0; --changes) {
            line = mutated(random, line);
        }
        Record ignored{};
        fast_taken += read_common_record(line, ignored) ? 1 : 0;
        expect_alike(line);
    }
    // The generator must reach the fast path often, or the test shows nothing.
    EXPECT_GT(fast_taken, 1000);
}

} // namespace
