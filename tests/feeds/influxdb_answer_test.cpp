// SPDX-License-Identifier: MIT
// Which answers to a write count as stored: InfluxDB's own, never a page
// that a proxy or another server where InfluxDB should be gives with 200.
#include "logtool/sinks/sinks.h"
#include "tests/feeds/records.h"
#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t monday_morning = 1797235507; // 2026-12-14T09:05:07+01:00

struct Answer {
    const char* what;
    int status;
    const char* content_type;
    const char* body;
    bool stored;
    // What the sink says of an answer that does not count, after
    // "InfluxDB at URL answered STATUS, not InfluxDB's answer to a write".
    const char* said;
};

TEST(InfluxdbAnswers, OnlyInfluxdbsOwnAnswerCountsAsStored) {
    const std::string not_influxdb = ", not InfluxDB's answer to a write";
    const Answer answers[] = {
        {"InfluxDB's answer", 204, "", "", true, ""},
        {"200 with nothing", 200, "", "", true, ""},
        {"200 with JSON that is no error", 200, "application/json",
         "{\"results\":[{\"statement_id\":0}]}\n", true, ""},
        {"a proxy's login page", 200, "text/html; charset=utf-8",
         "\n<!DOCTYPE html>\n<html><head><title>Sign in</title></head>\n<body>user</body></html>\n",
         false, ": \"<!DOCTYPE html>\""},
        {"200 with a JSON error", 200, "application/json", R"({"error":"database not found"})",
         false, R"(: "{\"error\":\"database not found\"}")"},
        {"200 with JSON that is no object", 200, "application/json", "[]", false, ": \"[]\""},
        {"200 with text", 200, "text/plain", "OK\n", false, ": \"OK\""},
        {"202 with nothing", 202, "", "", false, ""},
    };
    const std::vector<LogEntry> records{feed_record(monday_morning, 231, 1000, false, 1),
                                        feed_record(monday_morning + 60, 232, 1001, false, 2)};
    for (const Answer& answer : answers) {
        const TempFolder folder;
        const FixedAnswerServer server(folder.path("."), answer.status, answer.content_type,
                                       answer.body);
        const SinkSettings settings{
            "influxdb",
            "influxdb",
            {{"url", server.url()}, {"database", "picdem"}, {"batch", "2"}, {"timeout", "5s"}}};
        std::string problem;
        const auto sink = sink_maker("influxdb")(settings, problem);
        ASSERT_NE(sink, nullptr) << problem;
        const OfferResult result = sink->offer(records, false);
        if (answer.stored) {
            EXPECT_EQ(held_count(records, result), 2U) << answer.what;
            EXPECT_EQ(result.state, SinkState::ready) << answer.what;
            EXPECT_EQ(result.message, "") << answer.what;
        } else {
            EXPECT_EQ(held_count(records, result), 0U) << answer.what;
            EXPECT_EQ(result.state, SinkState::retry) << answer.what;
            EXPECT_EQ(result.message, "InfluxDB at " + server.url() + " answered " +
                                          std::to_string(answer.status) + not_influxdb +
                                          answer.said)
                << answer.what;
        }
    }
}

} // namespace
