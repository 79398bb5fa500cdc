// SPDX-License-Identifier: MIT
// picdem-log follow through the faults that users meet, chosen at random:
// a writer appends records at 100 a second as the logger does, while the
// follower is killed or stopped and started again (sometimes down for
// seconds while the log rotates), influxd hangs (SIGSTOP) or dies,
// mosquitto restarts and logrotate copies and truncates the log with the
// shipped rotation. At the end every record that the log's files hold must
// be in InfluxDB and at the MQTT subscriber with its values, counted once
// in the Prometheus file, with no more duplicates than the kills explain.
//
// PICDEM_TEST_SEED=N repeats a run's choices; PICDEM_CHAOS_SECONDS sets how
// long the faults go on (60 by default); PICDEM_CHAOS_FAULTS narrows them
// down (see allowed_faults); PICDEM_CHAOS_REPORT names a file for the
// findings as JSON (bench/feeds_chaos.py reads it).
#include "tests/feeds/chaos_check.h"
#include "tests/feeds/chaos_faults.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <random>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

unsigned environment_number(const char* name, unsigned otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : otherwise;
}

// Polls until every sink shows every record the files hold, or the time is up.
bool wait_for_catch_up(const ChaosRig& rig, const std::vector<TruthRecord>& truth,
                       const HeldLog& held, std::chrono::seconds limit) {
    const auto end = ChaosClock::now() + limit;
    do {
        ChaosFindings now = collect_findings(rig, truth, held, 0);
        if (now.mqtt.missing.empty() && now.influx.missing.empty() &&
            now.prom_last == truth.back().utc &&
            std::cmp_greater_equal(now.prom_records, held.records.size())) {
            return true;
        }
        std::this_thread::sleep_for(1s); // each look reads every sink in full
    } while (ChaosClock::now() < end);
    return false;
}

} // namespace

TEST(FollowChaos, EveryRecordTheFilesHoldArrivesThroughRandomFaults) {
    use_time_zone("UTC");
    const unsigned seed = environment_number("PICDEM_TEST_SEED", std::random_device{}());
    const auto length = std::chrono::seconds(environment_number("PICDEM_CHAOS_SECONDS", 60));
    // Odd seeds use the rotation without delaycompress: temp.log.1.gz at once.
    const bool delaycompress = seed % 2 == 0;
    SCOPED_TRACE("PICDEM_TEST_SEED=" + std::to_string(seed));
    RecordProperty("seed", std::to_string(seed));
    const std::set<Fault> allowed = allowed_faults();
    std::cout << "chaos: PICDEM_TEST_SEED=" << seed << ", " << length.count() << " s of faults ("
              << allowed.size() << " kinds), "
              << (delaycompress ? "delaycompress" : "compress at once") << '\n';
    std::mt19937 rng(seed);

    const TempFolder folder;
    ChaosRig rig(folder, delaycompress);
    LogWriter writer(rig.log, seed, 100);
    writer.start();
    // Something to backfill from the first start, across a rotation.
    rig.idle(1500ms);
    if (allowed.contains(Fault::rotation)) {
        rig.rotate();
    }
    rig.idle(1500ms);
    rig.sample_influx(Fault::none);
    rig.start_follower();
    run_faults(rig, allowed, rng, length);
    writer.stop();

    const std::vector<TruthRecord> truth = writer.records();
    const HeldLog held = read_back(rig.log, truth);
    const auto caught_up_since = ChaosClock::now();
    const bool caught_up = wait_for_catch_up(rig, truth, held, 60s);
    const double catch_up =
        std::chrono::duration<double>(ChaosClock::now() - caught_up_since).count();
    const int status = rig.end_follower();
    rig.sample_influx(Fault::none);

    ChaosFindings found = collect_findings(rig, truth, held, writer.reconnections());
    nlohmann::json report = findings_json(found);
    report["seed"] = seed;
    report["seconds"] = length.count();
    report["delaycompress"] = delaycompress;
    report["catch_up_s"] = catch_up;
    report["problems"] = rig.problems;
    report["slowest_sigterm_s"] =
        rig.term_seconds.empty()
            ? 0.0
            : *std::max_element(rig.term_seconds.begin(), rig.term_seconds.end());
    std::cout << "chaos: " << report.dump() << '\n';
    if (const char* path = std::getenv("PICDEM_CHAOS_REPORT")) {
        std::ofstream(path) << report.dump(2) << "\n";
    }

    // The test's own premises: the files hold only what the writer wrote.
    ASSERT_TRUE(held.unknown.empty()) << first_few(held.unknown);
    ASSERT_TRUE(found.held_twice.empty()) << first_few(found.held_twice);
    std::cout << "chaos: " << found.lost_by_window.size()
              << " records lost in logrotate's copytruncate window (no file holds them):"
              << first_few(found.lost_by_window) << '\n';

    EXPECT_TRUE(caught_up) << "the sinks had not caught up " << catch_up << " s after the end";
    EXPECT_EQ(status, 0) << "the follower's exit status on the last SIGTERM";
    EXPECT_TRUE(rig.problems.empty()) << first_few(rig.problems);
    EXPECT_EQ(found.influx.missing.size(), 0U)
        << "InfluxDB misses" << first_few(found.influx.missing);
    EXPECT_EQ(found.influx.wrong.size(), 0U) << "InfluxDB shows" << first_few(found.influx.wrong);
    EXPECT_EQ(found.influx.unknown.size(), 0U) << first_few(found.influx.unknown);
    EXPECT_EQ(found.mqtt.missing.size(), 0U) << "MQTT misses" << first_few(found.mqtt.missing);
    EXPECT_EQ(found.mqtt.wrong.size(), 0U) << "MQTT shows" << first_few(found.mqtt.wrong);
    EXPECT_EQ(found.mqtt.unknown.size(), 0U) << first_few(found.mqtt.unknown);
    // A kill may send again what was not yet acknowledged or saved, and a
    // broker restart what was in flight on both sides of it; nothing else
    // may send a state twice.
    const long kills = found.faults[fault_name(Fault::follower_kill)];
    const long restarts = found.faults[fault_name(Fault::broker)];
    const auto after = [&](const std::string& cause) {
        std::vector<std::string> states;
        std::copy_if(found.mqtt_duplicated.begin(), found.mqtt_duplicated.end(),
                     std::back_inserter(states),
                     [&](const std::string& state) { return state.ends_with(" after " + cause); });
        return states;
    };
    long explained = 0;
    for (const auto& [cause, count] : found.mqtt_duplicates) {
        if (cause == fault_name(Fault::follower_kill) || cause == fault_name(Fault::broker)) {
            explained += count;
        } else {
            ADD_FAILURE() << count << " MQTT states came twice with only \"" << cause
                          << "\" between the copies" << first_few(after(cause));
        }
    }
    EXPECT_LE(explained, 20 * kills + 40 * restarts)
        << "MQTT duplicates after " << kills << " kills and " << restarts << " broker restarts"
        << first_few(found.mqtt_duplicated);
    const auto at_least = static_cast<long>(found.held);
    const auto at_most = at_least + static_cast<long>(found.lost_by_window.size());
    EXPECT_GE(found.prom_records, at_least) << "picdem_records_total";
    EXPECT_LE(found.prom_records, at_most) << "picdem_records_total";
    EXPECT_GE(found.prom_reconnections, found.reconnections_held);
    EXPECT_LE(found.prom_reconnections, found.reconnections_written);
    EXPECT_EQ(found.prom_last, truth.back().utc) << "picdem_last_record_timestamp_seconds";
    if (HasFailure()) {
        std::cout << "chaos: the faults:" << timeline(rig.events, truth.front().written) << "\n";
        const std::string said = rig.follower_output();
        std::cout << "chaos: the follower said (last 4000 bytes):\n"
                  << said.substr(said.size() > 4000 ? said.size() - 4000 : 0) << '\n';
    }
}
