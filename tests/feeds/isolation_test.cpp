// SPDX-License-Identifier: MIT
// One sink whose server hangs holds up no other: the follower with InfluxDB
// and MQTT, and influxd stopped with SIGSTOP while records come, as a server
// that hangs with its connections open (curl waits out its time-out there).
#include "tests/feeds/records.h"
#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t monday_morning = 1797235507; // 2026-12-14T09:05:07+01:00
const std::string state_topic = "picdem/labbox/state";

TEST(SinkIsolation, AHungInfluxdbHoldsUpNoMqttState) {
    use_time_zone("Europe/Berlin");
    const TempFolder folder;
    std::filesystem::create_directory(folder.path("influxd"));
    InfluxServer influx(folder.path("influxd"));
    influx.create_database("picdem");
    Broker broker(folder.path("."));
    MqttSubscriber subscriber(broker.port(), {state_topic});
    const std::string log = folder.path("temp.log");
    RecordMaker records(monday_morning, 1);
    append_to(log, "# HOSTNAME: labbox\n" + records.next(3));
    ChildProcess follower;
    follower.start({PICDEM_LOG, "follow", "--from-start", "--state", folder.path("state"),
                    "--influxdb.url=" + influx.url(), "--influxdb.database=picdem",
                    "--influxdb.batch-time=100ms", "--influxdb.timeout=4s", "--mqtt.host=127.0.0.1",
                    "--mqtt.port=" + std::to_string(broker.port()), log},
                   folder.path("follower.out"));
    ASSERT_TRUE(wait_until([&] { return subscriber.payloads(state_topic).size() == 3; }, 30s));
    ASSERT_TRUE(wait_until([&] { return influx.points("picdem").size() == 3; }, 30s));
    influx.pause();
    // A record every 300 ms for 9 s: each state must come while the InfluxDB
    // sink waits for its hung server.
    Clock::duration longest{};
    for (std::size_t n = 4; n <= 33; ++n) {
        append_to(log, records.next(1));
        const auto written = Clock::now();
        wait_until([&] { return subscriber.payloads(state_topic).size() >= n; }, 15s);
        longest = std::max(longest, Clock::now() - written);
        std::this_thread::sleep_for(300ms);
    }
    influx.resume();
    EXPECT_EQ(subscriber.payloads(state_topic).size(), 33U);
    // A second is the promise; the bound leaves room for a loaded machine,
    // far below the 4 s time-out and the back-off after it that a shared wait
    // would cost.
    EXPECT_LT(longest, 3s) << "an MQTT state waited "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                           << " ms for the hung InfluxDB";
    EXPECT_TRUE(wait_until([&] { return influx.points("picdem").size() == 33; }, 30s));
    EXPECT_EQ(follower.stop(SIGTERM), 0);
    const std::string said = read_file(folder.path("follower.out"));
    // The backfill of the first three records, once each sink had them.
    EXPECT_NE(said.find("mqtt: 3 records sent in "), std::string::npos) << said;
    EXPECT_NE(said.find("influxdb: 3 records sent in "), std::string::npos) << said;
    // One line when it stopped delivering, one when it really delivered again.
    const auto stopped = said.find("influxdb: not delivering: ");
    ASSERT_NE(stopped, std::string::npos) << said;
    EXPECT_EQ(said.find("influxdb: not delivering: ", stopped + 1), std::string::npos) << said;
    EXPECT_NE(said.find("influxdb: delivering again\n", stopped), std::string::npos) << said;
}

// A server that is not there is named at the start, before any record.
TEST(SinkIsolation, ASinkThatCannotReachItsServerSaysSoAtTheStart) {
    const TempFolder folder;
    const std::string log = folder.write_file("temp.log", "");
    ChildProcess follower;
    follower.start({PICDEM_LOG, "follow", "--state", folder.path("state"),
                    "--influxdb.url=http://127.0.0.1:" + std::to_string(free_port()),
                    "--influxdb.database=picdem", log},
                   folder.path("follower.out"));
    const std::string expected = "picdem-log follow: influxdb: cannot reach InfluxDB at ";
    EXPECT_TRUE(wait_until(
        [&] { return read_file(folder.path("follower.out")).starts_with(expected); }, 10s))
        << read_file(folder.path("follower.out"));
    EXPECT_EQ(follower.stop(SIGTERM), 0);
}

// SIGTERM ends the follower soon whatever it waits for: a hung server in
// the middle of a request, a broker that is not there, a long line without
// an end. The man page promises 2 s; the bound leaves room for a loaded
// machine and the sanitizers, far below the request's 30 s time-out.
TEST(SinkIsolation, SigtermEndsTheFollowerSoonInEveryState) {
    use_time_zone("Europe/Berlin");
    const TempFolder folder;
    std::filesystem::create_directory(folder.path("influxd"));
    InfluxServer influx(folder.path("influxd"));
    influx.create_database("picdem");
    struct Case {
        const char* what;
        bool hang_influx;
        std::string log_text;
    };
    RecordMaker records(monday_morning, 1);
    const std::vector<Case> cases{
        {"InfluxDB hung in a request", true, "# HOSTNAME: labbox\n" + records.next(20000)},
        {"in a line of 64 MB without an end", false, std::string(64 << 20, 'x')},
    };
    for (const Case& c : cases) {
        const std::string log = folder.write_file("temp.log", c.log_text);
        if (c.hang_influx) {
            influx.pause();
        }
        ChildProcess follower;
        follower.start({PICDEM_LOG, "follow", "--from-start", "--state", folder.path("state"),
                        "--influxdb.url=" + influx.url(), "--influxdb.database=picdem",
                        "--influxdb.timeout=30s", "--mqtt.host=127.0.0.1",
                        "--mqtt.port=" + std::to_string(free_port()), log},
                       folder.path("follower.out"));
        std::this_thread::sleep_for(1500ms);
        const auto stopped = Clock::now();
        EXPECT_EQ(follower.stop(SIGTERM), 0) << c.what;
        EXPECT_LT(Clock::now() - stopped, 4s) << c.what;
        if (c.hang_influx) {
            influx.resume();
        }
        std::filesystem::remove(folder.path("state"));
    }
}

} // namespace
