// SPDX-License-Identifier: MIT
// The MQTT sink against mosquitto: the discovery configs, availability and
// states a subscriber sees, through a broker restart, with credentials, and
// from a follower that is killed.
#include "logtool/formats/record_json.h"
#include "logtool/sinks/mqtt_topics.h"
#include "logtool/sinks/sinks.h"
#include "tests/feeds/records.h"
#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t monday_morning = 1797235507; // 2026-12-14T09:05:07+01:00
// The default limit for deliver and for every wait on arrivals in this file.
constexpr auto arrival_limit = 30s;
// The host of every record here is labbox, whose MQTT id is the name itself.
const std::string state_topic = "picdem/labbox/state";
const std::string availability_topic = "picdem/labbox/availability";

// std::map insert never overwrites, so extra settings cannot replace host or port. The returned
// sink may be null when problem is set.
std::unique_ptr<Sink> mqtt_sink(int port,
                                const std::map<std::string, std::string, std::less<>>& extra = {}) {
    SinkSettings settings{"mqtt", "mqtt", {{"host", "127.0.0.1"}, {"port", std::to_string(port)}}};
    settings.values.insert(extra.begin(), extra.end());
    std::string problem;
    auto sink = sink_maker("mqtt")(settings, problem);
    EXPECT_EQ(problem, "");
    return sink;
}

// Offers the items as the follower does, the rest after what was taken,
// until all are taken, the sink fails or the time is up; how many were taken.
std::size_t deliver(Sink& sink, std::span<const LogEntry> items, OfferResult& last,
                    std::chrono::milliseconds limit = arrival_limit) {
    // Each round offers only the items not yet taken; held_count says how many of those the sink
    // kept. A retry state keeps the loop going, a failed state stops it, and on timeout the count
    // so far is returned.
    std::size_t taken = 0;
    wait_until(
        [&] {
            last = sink.offer(items.subspan(taken), false);
            taken += held_count(items.subspan(taken), last);
            return taken == items.size() || last.state == SinkState::failed;
        },
        limit);
    return taken;
}

// Records 13 seconds apart, so every state payload differs. i % 3 == 0 gives negative tenths (-10,
// -13, ...), i % 4 == 0 an unknown light of -1, i % 5 == 0 saturation; i = 0 hits all three. The
// count is i + 1.
std::vector<LogEntry> records(int count, std::int64_t first = monday_morning) {
    std::vector<LogEntry> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Below zero, unknown light ranges and saturation among them.
        items.push_back(feed_record(first + std::int64_t{13} * i, i % 3 == 0 ? -10 - i : 200 + i,
                                    i % 4 == 0 ? -1 : 100 * i, i % 5 == 0, i + 1));
    }
    return items;
}

// Only records give a state; reconnection items are skipped, matching what the sink publishes on
// the state topic.
std::vector<std::string> states_of(std::span<const LogEntry> items) {
    std::vector<std::string> states;
    for (const LogEntry& item : items) {
        if (item.kind == EntryKind::record) {
            states.push_back(record_json(item).dump());
        }
    }
    return states;
}

// The states in the order of their first arrival: QoS 1 may deliver one twice.
std::vector<std::string> first_arrivals(const std::vector<std::string>& payloads) {
    std::vector<std::string> first;
    for (const std::string& payload : payloads) {
        if (std::find(first.begin(), first.end(), payload) == first.end()) {
            first.push_back(payload);
        }
    }
    return first;
}

// folder is declared first, so it exists when broker is built in it.
class MqttSink : public testing::Test {
  protected:
    TempFolder folder;
    Broker broker{folder.path(".")};
};

// Six records with a reconnection inserted after the third, copied from made[2] with one
// reconnection: seven items taken, six states expected.
TEST_F(MqttSink, PublishesDiscoveryAvailabilityAndEveryState) {
    MqttSubscriber subscriber(broker.port(), {"picdem/#", "homeassistant/#"});
    const std::vector<LogEntry> items = [] {
        std::vector<LogEntry> made = records(6);
        made.insert(made.begin() + 3, feed_reconnection(made[2], 1));
        return made;
    }();
    {
        auto sink = mqtt_sink(broker.port());
        OfferResult last;
        EXPECT_EQ(deliver(*sink, items, last), items.size());
        EXPECT_EQ(last.state, SinkState::ready);
        ASSERT_TRUE(wait_until([&] { return subscriber.payloads(state_topic).size() >= 6; },
                               arrival_limit));
        EXPECT_EQ(subscriber.payloads(state_topic), states_of(items));
        // While the sink lives, availability is published once, as online.
        EXPECT_EQ(subscriber.payloads(availability_topic), std::vector<std::string>{"online"});
    }
    // A clean stop says offline.
    ASSERT_TRUE(wait_until([&] { return subscriber.payloads(availability_topic).size() == 2; },
                           arrival_limit))
        << testing::PrintToString(subscriber.payloads(availability_topic));
    EXPECT_EQ(subscriber.payloads(availability_topic).back(), "offline");
    // A subscriber that comes later finds the configs and the availability retained.
    MqttSubscriber later(broker.port(), {"picdem/#", "homeassistant/#"});
    // Three configs plus availability are four messages; the extra 200 ms lets any surplus arrive
    // so the map comparison catches it. The later subscriber gets only retained messages, so no
    // state appears.
    ASSERT_TRUE(wait_until([&] { return later.received().size() >= 4; }, arrival_limit));
    std::this_thread::sleep_for(200ms);
    std::map<std::string, std::string> retained;
    for (const MqttReceived& message : later.received()) {
        EXPECT_TRUE(message.retained) << message.topic;
        retained[message.topic] = message.payload;
    }
    std::map<std::string, std::string> expected{{availability_topic, "offline"}};
    for (const MqttMessage& config : mqtt_discovery("labbox")) {
        expected[config.topic] = config.payload;
    }
    EXPECT_EQ(retained, expected);
    const auto temperature =
        nlohmann::json::parse(retained["homeassistant/sensor/picdem_labbox/temperature/config"]);
    EXPECT_EQ(temperature["device_class"], "temperature");
    EXPECT_EQ(temperature["unit_of_measurement"], "\u00b0C");
    EXPECT_EQ(temperature["state_topic"], state_topic);
    EXPECT_EQ(temperature["availability_topic"], availability_topic);
}

// Each round offers what is written and not yet taken, as the follower does with a growing log.
// The broker is down from round 10 to 50, about four seconds, and the sink must report retry at
// least once then.
TEST_F(MqttSink, EveryRecordArrivesThoughTheBrokerRestarts) {
    MqttSubscriber subscriber(broker.port(), {state_topic});
    auto sink = mqtt_sink(broker.port());
    const std::vector<LogEntry> items = records(60);
    std::size_t taken = 0;
    bool down_seen = false;
    // A record every 100 ms; the broker is away from the 10th to the 50th,
    // long enough for the sink to say so.
    for (std::size_t written = 1; written <= items.size(); ++written) {
        if (written == 10) {
            broker.stop();
        }
        if (written == 50) {
            broker.start();
        }
        const auto offered = std::span(items).subspan(taken, written - taken);
        const OfferResult result = sink->offer(offered, false);
        taken += held_count(offered, result);
        down_seen = down_seen || result.state == SinkState::retry;
        std::this_thread::sleep_for(100ms);
    }
    OfferResult last;
    // After the loop, what the sink did not take during the outage is delivered with the normal
    // limit.
    taken += deliver(*sink, std::span(items).subspan(taken), last);
    EXPECT_EQ(taken, items.size());
    EXPECT_TRUE(down_seen) << "the sink never said the broker was away";
    ASSERT_TRUE(wait_until(
        [&] { return first_arrivals(subscriber.payloads(state_topic)).size() >= items.size(); },
        arrival_limit));
    // The subscriber's session outlives the restart, so with duplicates removed every state must
    // arrive exactly once, in order.
    EXPECT_EQ(first_arrivals(subscriber.payloads(state_topic)), states_of(items));
}

// The first connection fails at once (refused); the link keeps trying on
// its own and delivers once the broker is there.
TEST_F(MqttSink, ASinkStartedBeforeTheBrokerDeliversOnceItIsUp) {
    // The subscriber connects before the broker stops, so its persistent session is saved and
    // receives the states after the restart.
    MqttSubscriber subscriber(broker.port(), {state_topic});
    broker.stop();
    auto sink = mqtt_sink(broker.port());
    const std::vector<LogEntry> items = records(5);
    OfferResult last;
    // With no broker, nothing is taken within 4 s and the sink reports retry, not failed.
    EXPECT_EQ(deliver(*sink, items, last, 4s), 0U);
    EXPECT_EQ(last.state, SinkState::retry);
    broker.start();
    EXPECT_EQ(deliver(*sink, items, last), items.size());
    EXPECT_EQ(last.state, SinkState::ready);
    ASSERT_TRUE(wait_until(
        [&] { return first_arrivals(subscriber.payloads(state_topic)).size() >= items.size(); },
        arrival_limit));
    EXPECT_EQ(first_arrivals(subscriber.payloads(state_topic)), states_of(items));
}

// Each password gets a fresh sink. A wrong one is final, failed with nothing taken; the message
// must never contain the password given.
TEST(MqttCredentials, AWrongPasswordStopsWithoutTheSecretAndTheRightOneDelivers) {
    const TempFolder folder;
    Broker broker(folder.path("."), "picdem:right-horse-battery\n");
    const std::vector<LogEntry> items = records(3);
    struct Case {
        std::string password;
        SinkState state;
    };
    for (const Case& c : {Case{"wrong-staple-7", SinkState::failed},
                          Case{"right-horse-battery", SinkState::ready}}) {
        auto sink = mqtt_sink(broker.port(), {{"user", "picdem"}, {"password", c.password}});
        OfferResult last;
        const std::size_t taken = deliver(*sink, items, last);
        EXPECT_EQ(last.state, c.state) << c.password;
        EXPECT_EQ(taken, c.state == SinkState::ready ? items.size() : 0U) << c.password;
        EXPECT_EQ(last.message.find(c.password), std::string::npos) << last.message;
        if (c.state == SinkState::failed) {
            EXPECT_EQ(
                last.message,
                "the MQTT broker refused the connection: Connection Refused: not authorised.");
        }
    }
}

// Only the sinks use the TLS port; the subscriber uses the plain one. A certificate from another
// authority is reported as retry, a missing CA file as failed, and only the right CA delivers, so
// exactly three states arrive in all.
TEST(MqttTls, TheBrokersCertificateMustComeFromTheGivenAuthority) {
    const TempFolder folder;
    make_certificates(folder.path("."));
    Broker broker(folder.path("."), "", true);
    MqttSubscriber subscriber(broker.port(), {state_topic});
    const std::vector<LogEntry> items = records(3);
    struct Case {
        std::string ca_file;
        SinkState state;
        std::size_t taken;
        std::string message;
    };
    const std::vector<Case> cases{
        {folder.path("other-ca.crt"), SinkState::retry, 0,
         "no connection to the MQTT broker at 127.0.0.1:" + std::to_string(broker.tls_port())},
        {folder.path("absent.crt"), SinkState::failed, 0,
         "cannot use the CA file " + folder.path("absent.crt") + " for MQTT over TLS"},
        {folder.path("ca.crt"), SinkState::ready, items.size(), ""},
    };
    for (const Case& c : cases) {
        auto sink = mqtt_sink(broker.tls_port(), {{"ca-file", c.ca_file}});
        OfferResult last;
        EXPECT_EQ(deliver(*sink, items, last, 5s), c.taken) << c.ca_file;
        EXPECT_EQ(last.state, c.state) << c.ca_file;
        EXPECT_EQ(last.message, c.message) << c.ca_file;
    }
    ASSERT_TRUE(wait_until([&] { return subscriber.payloads(state_topic).size() == 3; }, 10s));
    EXPECT_EQ(subscriber.payloads(state_topic), states_of(items));
}

// Each bad setting yields a null sink and a message that starts with the section name, such as
// mqtt or mqtt.ha.
TEST(MqttSettings, Problems) {
    const std::vector<std::pair<SinkSettings, std::string>> cases{
        {{"mqtt", "mqtt", {{"port", "70000"}}}, "mqtt.port: not a port number: 70000"},
        {{"mqtt", "mqtt", {{"port", "x"}}}, "mqtt.port: not a whole number: x"},
        {{"mqtt", "mqtt.ha", {{"topic", "x"}}}, "mqtt.ha: no such setting: topic"},
        {{"mqtt", "mqtt", {{"password", "x"}}}, "mqtt: a password needs a user"},
    };
    for (const auto& [settings, expected] : cases) {
        std::string problem;
        EXPECT_EQ(sink_maker("mqtt")(settings, problem), nullptr);
        EXPECT_EQ(problem, expected);
    }
}

} // namespace

namespace {

// The follower as the service runs it, with both sinks from a root-only
// configuration file.
class FollowMqttAndPrometheus : public testing::Test {
  protected:
    // The Berlin zone sets the offsets of the expected times. The textfiles folder must exist
    // before the Prometheus sink writes picdem.prom into it, and the config holding the password
    // gets mode 0600.
    FollowMqttAndPrometheus() {
        use_time_zone("Europe/Berlin");
        std::filesystem::create_directory(folder.path("textfiles"));
        const std::string config = folder.write_file(
            "follow.conf", "log = " + log + "\nstate = " + folder.path("follow.state") +
                               "\nfrom-start = yes\n[mqtt]\nhost = 127.0.0.1\n"
                               "port = " +
                               std::to_string(broker.port()) + "\nuser = picdem\npassword = " +
                               password + "\n[prometheus]\nfile = " + prom_file + "\n");
        chmod(config.c_str(), 0600);
    }

    void start_follower() {
        follower.start({PICDEM_LOG, "follow", "--config", folder.path("follow.conf")},
                       folder.path("follower.out"));
    }

    std::size_t states() const {
        return first_arrivals(subscriber.payloads(state_topic)).size();
    }

    // Members are built in declaration order: password comes before broker, which uses it, and
    // broker before subscriber, which needs its port. log and prom_file are set before the
    // constructor body uses them.
    const std::string password = "correct-horse-battery";
    TempFolder folder;
    Broker broker{folder.path("."), "picdem:" + password + "\nreader:reader-pw\n"};
    // The subscriber logs in as the second user of the password file.
    MqttSubscriber subscriber{broker.port(), {"picdem/#"}, "reader", "reader-pw"};
    std::string log = folder.path("temp.log");
    std::string prom_file = folder.path("textfiles/picdem.prom");
    // RecordMaker writes log lines from this time and remembers each record for
    // records.expected().
    RecordMaker records{monday_morning};
    ChildProcess follower;
};

TEST_F(FollowMqttAndPrometheus, AKilledFollowerIsOfflineAndGoesOnWhereItStopped) {
    const std::string start_up = "# HOSTNAME: labbox\n";
    append_to(log, start_up + records.next(20));
    start_follower();
    ASSERT_TRUE(wait_until([&] { return states() == 20; }, arrival_limit));
    // The password is only in the config file, so the command line in /proc must show follow and
    // never the password.
    const std::string command_line =
        read_file("/proc/" + std::to_string(follower.pid()) + "/cmdline");
    EXPECT_NE(command_line.find("follow"), std::string::npos);
    EXPECT_EQ(command_line.find(password), std::string::npos);
    // Killed, the follower says nothing more: the broker's last will does.
    EXPECT_EQ(follower.stop(SIGKILL), 128 + SIGKILL);
    // With no clean stop, offline comes from the broker's last will.
    ASSERT_TRUE(wait_until(
        [&] { return subscriber.payloads(availability_topic).back() == "offline"; }, 10s));
    // Two statements: the order of the records must not be left to the compiler.
    const std::string before_reconnection = records.next(10);
    // The comment lines and the repeated HOSTNAME line count as a reconnection, so the
    // reconnections total becomes 1.
    append_to(log, before_reconnection + "# Mon Dec 14 10:00:00 CET 2026\n# closed for retry\n" +
                       start_up + records.next(5));
    start_follower();
    ASSERT_TRUE(wait_until([&] { return states() == 35; }, arrival_limit));
    EXPECT_EQ(subscriber.payloads(availability_topic).back(), "online");
    // The records of the first run were taken before the kill, or sent again.
    std::vector<std::string> expected;
    // Expected states are rebuilt from RecordMaker's points: tenths from degrees rounded (23.5
    // gives 235), a missing light as -1, the offset from localtime_r in the Berlin zone.
    for (const ExpectedPoint& point : records.expected()) {
        const auto t = static_cast<std::time_t>(point.utc);
        std::tm local{};
        localtime_r(&t, &local);
        LogEntry item{};
        item.record.temperature_tenths = static_cast<int>(std::lround(point.temperature_c * 10));
        item.record.light = point.light ? static_cast<std::int32_t>(*point.light) : -1;
        item.record.saturated = point.saturated;
        item.time = {point.utc, static_cast<int>(local.tm_gmtoff)};
        expected.push_back(record_json(item).dump());
    }
    // Every record appears once and in order after duplicates are removed: none of the twenty lost
    // by the kill, none skipped after the restart.
    EXPECT_EQ(first_arrivals(subscriber.payloads(state_topic)), expected);
    // The counts go on from the follower's state, neither reset nor doubled.
    ASSERT_TRUE(wait_until(
        [&] {
            // 35 records and one reconnection in the file show the counts continued from the
            // follower's state.
            return read_file(prom_file).find("picdem_records_total{host=\"labbox\"} 35\n") !=
                   std::string::npos;
        },
        arrival_limit));
    EXPECT_NE(read_file(prom_file).find("picdem_reconnections_total{host=\"labbox\"} 1\n"),
              std::string::npos);
    // SIGTERM ends the follower with status 0, and its output must not contain the password.
    EXPECT_EQ(follower.stop(SIGTERM), 0);
    const std::string said = read_file(folder.path("follower.out"));
    EXPECT_EQ(said.find(password), std::string::npos) << said;
}

} // namespace
