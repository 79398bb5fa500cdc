// SPDX-License-Identifier: MIT
// The Prometheus sink's file as node_exporter's textfile collector serves it.
#include "logtool/sinks/sinks.h"
#include "tests/feeds/records.h"
#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Tests add whole seconds to this instant, and the timestamp gauge shows the sum in exponent form:
// plus 60 gives 1.797235567e+09, plus 120 gives 1.797235627e+09.
constexpr std::int64_t monday_morning = 1797235507; // 2026-12-14T09:05:07+01:00

// The sample lines of the metrics that start with picdem_, and
// node_exporter's verdict on the files.
std::string picdem_samples(const std::string& metrics) {
    std::string samples;
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);) {
        // Keeping only these prefixes drops the HELP and TYPE lines and every other series the
        // exporter serves, so the expected strings below list just the sink's samples and the
        // parse verdict, in the order the scrape gives them.
        if (line.starts_with("picdem_") || line.starts_with("node_textfile_scrape_error")) {
            samples += line + "\n";
        }
    }
    return samples;
}

// Each test gets its own node_exporter whose textfile collector watches a fresh folder. Members
// start in declaration order, so textfiles must stay above file and exporter, which both use its
// path.
class PrometheusSink : public testing::Test {
  protected:
    std::unique_ptr<Sink> make_sink() {
        // The second field names the sink in problem messages, as prometheus.b does in the
        // Problems test, and file must end in .prom.
        SinkSettings settings{"prometheus", "prometheus", {{"file", file}}};
        std::string problem;
        auto sink = sink_maker("prometheus")(settings, problem);
        // A failed check is only recorded; whatever the maker returned still goes back to the
        // test.
        EXPECT_EQ(problem, "");
        return sink;
    }

    TempFolder server_folder;
    TempFolder textfiles;
    std::string file = textfiles.path("picdem.prom");
    NodeExporter exporter{server_folder.path("."), textfiles.path(".")};
};

TEST_F(PrometheusSink, ServesTheLatestRecordAndTheCountsWithHelpAndType) {
    auto sink = make_sink();
    // Serials are 82 and 84. Only the later record, at plus 60 s, shows in the gauges: -15 tenths
    // becomes -1.5, light 1200, saturated 1, and records_total 42 from its n.
    const std::vector<LogEntry> items{feed_record(monday_morning, 231, 1000, false, 41),
                                      feed_record(monday_morning + 60, -15, 1200, true, 42)};
    const OfferResult result = sink->offer(items, false);
    // held_count counts the items whose serial is at most held_through, so 2 means the sink
    // reported 84 or more.
    EXPECT_EQ(held_count(items, result), 2U);
    EXPECT_EQ(result.state, SinkState::ready);
    const std::string metrics = exporter.scrape();
    EXPECT_EQ(picdem_samples(metrics),
              "node_textfile_scrape_error 0\n"
              "picdem_last_record_timestamp_seconds{host=\"labbox\"} 1.797235567e+09\n"
              "picdem_light{host=\"labbox\"} 1200\n"
              "picdem_light_saturated{host=\"labbox\"} 1\n"
              "picdem_reconnections_total{host=\"labbox\"} 0\n"
              "picdem_records_total{host=\"labbox\"} 42\n"
              "picdem_temperature_celsius{host=\"labbox\"} -1.5\n");
    for (const std::string_view expected :
         {"# TYPE picdem_temperature_celsius gauge", "# TYPE picdem_light gauge",
          "# TYPE picdem_light_saturated gauge",
          "# TYPE picdem_last_record_timestamp_seconds gauge",
          "# TYPE picdem_records_total counter", "# TYPE picdem_reconnections_total counter",
          "# HELP picdem_temperature_celsius Temperature of the latest record in degrees Celsius.",
          "# HELP picdem_records_total Records read from the log."}) {
        // Each HELP or TYPE line must appear whole, ended by a line break, and a failure prints
        // the missing line.
        EXPECT_NE(metrics.find(std::string(expected) + "\n"), std::string::npos) << expected;
    }
    // An unknown light range takes picdem_light away; a reconnection counts.
    std::this_thread::sleep_for(1100ms);
    // The sleep above outlasts the once-a-second write limit the backfill test checks, so this
    // offer writes at once. A light of -1 is the unknown range, so picdem_light is gone from the
    // next scrape and saturated falls to 0.
    const LogEntry unknown = feed_record(monday_morning + 120, 200, -1, false, 43);
    // The reconnection copies the record with serial 86 + 1 = 87 and a reconnection count of 1, so
    // both items count as held once held_through reaches 87.
    const std::vector both{unknown, feed_reconnection(unknown, 1)};
    EXPECT_EQ(held_count(both, sink->offer(both, false)), 2U);
    EXPECT_EQ(picdem_samples(exporter.scrape()),
              "node_textfile_scrape_error 0\n"
              "picdem_last_record_timestamp_seconds{host=\"labbox\"} 1.797235627e+09\n"
              "picdem_light_saturated{host=\"labbox\"} 0\n"
              "picdem_reconnections_total{host=\"labbox\"} 1\n"
              "picdem_records_total{host=\"labbox\"} 43\n"
              "picdem_temperature_celsius{host=\"labbox\"} 20\n");
    // The sink writes through a temporary file beside the target, named as in the last test's
    // message; once the offers return, only picdem.prom may be left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(textfiles.path(".")),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left behind";
}

TEST_F(PrometheusSink, ABackfillWritesAtMostOnceASecondAndEndsWithTheNewest) {
    auto sink = make_sink();
    std::vector<LogEntry> items;
    items.reserve(5000);
    // The first offer finds no earlier write and writes records 1 to 3, serials 2 to 6.
    for (int i = 0; i < 3; ++i) {
        items.push_back(feed_record(monday_morning + i, 200 + i, i, false, i + 1));
    }
    EXPECT_EQ(held_count(items, sink->offer(items, false)), 3U);
    const auto first_write = std::filesystem::last_write_time(file);
    items.clear();
    // The backfill holds 4,997 records, n from 4 to 5000, one second apart; the last carries
    // records_total 5000.
    for (int i = 3; i < 5000; ++i) {
        items.push_back(feed_record(monday_morning + i, 200 + i % 100, i, false, i + 1));
    }
    // Within the second after a write the sink takes nothing and says when to come back.
    const OfferResult held = sink->offer(items, false);
    // held_through 0 counts none of these items, since every serial here is at least 8.
    EXPECT_EQ(held.held_through, 0U);
    // again is a wait in milliseconds no longer than the one-second limit, and the test sleeps
    // exactly that long before offering the same items again.
    EXPECT_GT(held.again.count(), 0);
    EXPECT_LE(held.again.count(), 1000);
    EXPECT_EQ(std::filesystem::last_write_time(file), first_write);
    // Read straight from disk rather than through a scrape, the file still shows the first batch's
    // count.
    EXPECT_NE(read_file(file).find("picdem_records_total{host=\"labbox\"} 3\n"), std::string::npos);
    std::this_thread::sleep_for(held.again);
    EXPECT_EQ(held_count(items, sink->offer(items, false)), items.size());
    EXPECT_NE(exporter.scrape().find("picdem_records_total{host=\"labbox\"} 5000\n"),
              std::string::npos);
    // A stopping follower has the newest state written at once.
    const LogEntry last = feed_record(monday_morning + 5000, 250, 7, false, 5001);
    // The second argument true marks the follower as stopping, and the file shows 5001 right after
    // this offer without any wait for again.
    EXPECT_EQ(held_count(std::vector{last}, sink->offer(std::vector{last}, true)), 1U);
    EXPECT_NE(read_file(file).find("picdem_records_total{host=\"labbox\"} 5001\n"),
              std::string::npos);
}

TEST_F(PrometheusSink, ARestartedFollowerKeepsTheGaugesUntilItsFirstRecord) {
    const LogEntry record = feed_record(monday_morning, 215, 900, false, 10);
    // This first sink is destroyed at the end of the statement, after writing record 10, serial
    // 20, into the file.
    EXPECT_EQ(make_sink()->offer(std::vector{record}, false).held_through, record.serial);
    // The follower's counts go on across its restart; the gauges come from the file.
    auto restarted = make_sink();
    // feed_reconnection copies the record, so this item carries records_total 10 with
    // reconnections_total 3 and serial 21.
    const LogEntry reconnection = feed_reconnection(record, 3);
    EXPECT_EQ(restarted->offer(std::vector{reconnection}, false).held_through, reconnection.serial);
    EXPECT_EQ(picdem_samples(exporter.scrape()),
              "node_textfile_scrape_error 0\n"
              "picdem_last_record_timestamp_seconds{host=\"labbox\"} 1.797235507e+09\n"
              "picdem_light{host=\"labbox\"} 900\n"
              "picdem_light_saturated{host=\"labbox\"} 0\n"
              "picdem_reconnections_total{host=\"labbox\"} 3\n"
              "picdem_records_total{host=\"labbox\"} 10\n"
              "picdem_temperature_celsius{host=\"labbox\"} 21.5\n");
}

TEST(PrometheusSinkSettings, Problems) {
    // A missing file and a name not ending in .prom give the same message; an unknown key is
    // named, with the settings' second field as the prefix.
    const std::vector<std::pair<SinkSettings, std::string>> cases{
        {{"prometheus", "prometheus", {}},
         "prometheus.file: give a path ending in .prom in node_exporter's textfile folder"},
        {{"prometheus", "prometheus", {{"file", "/tmp/picdem.txt"}}},
         "prometheus.file: give a path ending in .prom in node_exporter's textfile folder"},
        {{"prometheus", "prometheus.b", {{"file", "/tmp/a.prom"}, {"url", "x"}}},
         "prometheus.b: no such setting: url"},
    };
    for (const auto& [settings, expected] : cases) {
        std::string problem;
        // On a problem the maker returns nullptr and explains in problem.
        EXPECT_EQ(sink_maker("prometheus")(settings, problem), nullptr);
        EXPECT_EQ(problem, expected);
    }
}

TEST(PrometheusSinkFile, AnUnwritableFolderIsRetried) {
    // The .prom name passes the settings check; the missing folder shows only at the first write,
    // as a retry with nothing held and the error of the failed temporary-file creation.
    SinkSettings settings{"prometheus", "prometheus", {{"file", "/nonexistent/picdem.prom"}}};
    std::string problem;
    auto sink = sink_maker("prometheus")(settings, problem);
    const OfferResult result =
        sink->offer(std::vector{feed_record(monday_morning, 215, 900, false, 1)}, false);
    EXPECT_EQ(result.held_through, 0U);
    EXPECT_EQ(result.state, SinkState::retry);
    EXPECT_EQ(result.message,
              "cannot create /nonexistent/picdem.prom.XXXXXX: No such file or directory");
}

} // namespace
