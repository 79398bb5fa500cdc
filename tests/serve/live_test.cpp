// SPDX-License-Identifier: MIT
// The log as it grows while serve answers: new records in /api/latest, in
// /api/events and in the series, through copytruncate rotations and the
// compression of the copy, each record once; a log without any record yet;
// the lines passed over, reported once.
#include "tests/feeds/records.h"
#include "tests/follow/log_files.h"
#include "tests/serve/serve_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

// 16.12.2026 12:00 in Europe/Berlin.
constexpr std::int64_t first_utc = 1797591600;

class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        use_time_zone("Europe/Berlin");
    }

    // Appends count records, 5 s apart after the last one written.
    void write(int count) {
        std::string text;
        const auto more = make_records(next_utc_, count, 5, static_cast<unsigned>(next_utc_), text);
        append(log_, text);
        records_.insert(records_.end(), more.begin(), more.end());
        next_utc_ += std::int64_t{5} * count;
    }

    [[nodiscard]] bool latest_is_last(int port) const {
        const auto latest = get_json(port, "/api/latest");
        return !latest["utc"].is_null() && latest["utc"] == records_.back().utc * 1000;
    }

    // The instants of every record that /api/series has, one by one.
    static std::vector<std::int64_t> served(int port) {
        const auto answer = get_json(port, "/api/series?points=5000");
        EXPECT_TRUE(answer["raw"].get<bool>());
        std::vector<std::int64_t> instants;
        for (const auto& row : answer["rows"]) {
            if (row[7] != 0) {
                instants.push_back(row[0].get<std::int64_t>() / 1000);
            }
        }
        return instants;
    }

    [[nodiscard]] std::vector<std::int64_t> written() const {
        std::vector<std::int64_t> instants;
        instants.reserve(records_.size());
        for (const TestRecord& record : records_) {
            instants.push_back(record.utc);
        }
        return instants;
    }

    TempFolder folder_;
    std::string log_ = folder_.path("temp.log");
    std::vector<TestRecord> records_;
    std::int64_t next_utc_ = first_utc;
};

TEST_F(LiveTest, NewRecordsReachTheLatestTheEventsAndTheSeriesThroughRotations) {
    append(log_, "# HOSTNAME: board-pc\n");
    write(20);
    ServeProcess server({log_});
    EventStream events(server.port());
    ASSERT_TRUE(wait_until([&] { return events.text().starts_with("HTTP/1.1 200"); }, 5s));
    EXPECT_NE(events.text().find("Content-Type: text/event-stream"), std::string::npos);
    const auto records_seen = [&](std::size_t count) {
        return wait_until([&] { return events.records().size() >= count; }, 5s);
    };

    write(5);
    ASSERT_TRUE(wait_until([&] { return latest_is_last(server.port()); }, 5s));
    ASSERT_TRUE(records_seen(5));
    // copytruncate, and the logger writes on into the emptied log.
    copy_and_truncate(log_, log_ + ".1");
    write(5);
    ASSERT_TRUE(wait_until([&] { return latest_is_last(server.port()); }, 5s));
    // The next rotation: the copy compressed, the log copied again.
    gzip_to(log_ + ".1", log_ + ".2.gz");
    copy_and_truncate(log_, log_ + ".1");
    write(1);
    append(log_, "# closed for retry\n");
    write(4);
    ASSERT_TRUE(wait_until([&] { return latest_is_last(server.port()); }, 5s));
    ASSERT_TRUE(records_seen(15));

    EXPECT_EQ(served(server.port()), written());
    std::vector<std::int64_t> streamed;
    for (const auto& record : events.records()) {
        streamed.push_back(record["utc"].get<std::int64_t>() / 1000);
        EXPECT_EQ(record["host"], "board-pc");
    }
    const std::vector<std::int64_t> all = written();
    EXPECT_EQ(streamed, std::vector<std::int64_t>(all.begin() + 20, all.end()));
    const auto last = events.records().back();
    EXPECT_DOUBLE_EQ(last["temperature"].get<double>(), records_.back().tenths / 10.0);
    EXPECT_NE(events.text().find("event: reconnection\ndata: {\"utc\":" +
                                 std::to_string(records_[records_.size() - 5].utc * 1000) + "}"),
              std::string::npos)
        << events.text();
    // The server's own start again reads the same from the files.
    ServeProcess again({log_});
    EXPECT_EQ(served(again.port()), written());
}

TEST_F(LiveTest, ALogWithoutRecordsAnswersNullsUntilTheFirstComes) {
    append(log_, "# HOSTNAME: board-pc\n# closed for retry\n");
    ServeProcess server({log_});
    const auto empty = get_json(server.port(), "/api/latest");
    for (const auto& [name, value] : empty.items()) {
        EXPECT_TRUE(value.is_null()) << name;
    }
    EXPECT_EQ(empty.size(), 10U);
    const auto series = get_json(server.port(), "/api/series");
    EXPECT_TRUE(series["rows"].empty());
    EXPECT_TRUE(series["from"].is_null());
    EXPECT_TRUE(get_json(server.port(), "/api/summary")["rows"].empty());
    // Half a line is no record yet.
    std::string text;
    records_ = make_records(first_utc, 1, 5, 1, text);
    append(log_, text.substr(0, 12));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(get_json(server.port(), "/api/latest")["utc"].is_null());
    append(log_, text.substr(12));
    ASSERT_TRUE(wait_until([&] { return latest_is_last(server.port()); }, 5s));
    EXPECT_EQ(get_json(server.port(), "/api/latest")["interval_s"], nullptr);
}

// The lines passed over are reported as the follower reports them, once
// each, however far the start-up read: ten of each file, the rest counted
// once the file is left behind, and a line quoted only where it is shaped
// like a record (the log may be a link to a file that the journal must not
// show).
TEST_F(LiveTest, LinesPassedOverAreReportedOnceAsTheFollowerReportsThem) {
    append(log_ + ".1", junk_lines(12));
    append(log_, "root:$6$secret-hash:19000:0:99999:7:::\n14.12.2026;0:00:00;2x,5;\u00b0C;1;ok;\n" +
                     junk_lines(3));
    write(5);
    ServeProcess server({log_});
    append(log_, junk_lines(10));
    write(1);
    ASSERT_TRUE(wait_until([&] { return latest_is_last(server.port()); }, 5s));
    server.stop(SIGTERM);
    const std::string said = server.output();
    const auto count = [&said](const std::string& part) { return occurrences(said, part); };
    EXPECT_EQ(count("temp.log.1:"), 11) << said; // ten lines and the count
    EXPECT_EQ(count("temp.log.1: 2 more lines skipped\n"), 1) << said;
    EXPECT_EQ(count("temp.log:"), 10) << said; // still being read: no count yet
    EXPECT_EQ(count(":1: skipped: neither a record nor a comment\n"), 2) << said;
    EXPECT_EQ(count(":2: skipped: temperature field"), 1) << said;
    EXPECT_NE(said.find("2x,5"), std::string::npos) << said;
    EXPECT_EQ(said.find("secret"), std::string::npos) << said;
}

TEST_F(LiveTest, AMissingLogIsWaitedFor) {
    ServeProcess server({log_});
    write(3);
    ASSERT_TRUE(wait_until([&] { return latest_is_last(server.port()); }, 5s));
    EXPECT_EQ(served(server.port()), written());
}

} // namespace
