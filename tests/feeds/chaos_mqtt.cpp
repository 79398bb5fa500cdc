// SPDX-License-Identifier: MIT
// The chaos test's MQTT side: the stamping subscriber and what its states show.
#include "tests/feeds/chaos_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>

namespace {

using namespace std::chrono_literals;

// One state as parsed from an arrival, keyed by utc to the TruthRecord of the same instant; tenths
// and light are in the units that check_states compares with the record.
struct State {
    std::string host;
    std::int64_t utc;
    int tenths;
    std::int64_t light; // -1 for null
    bool saturated;
};

// "picdem/<host>/state" and {"time":"2027-01-01T00:00:05+00:00",...}.
std::optional<State> parse_state(const StateArrival& arrival) {
    // A payload that is not JSON, or lacks a key, or holds a key of the wrong type, throws
    // nlohmann::json::exception, and the arrival then counts as unknown instead of ending the
    // check.
    try {
        const auto object = nlohmann::json::parse(arrival.payload);
        std::tm t{};
        char sign = '+';
        int offset_hours = 0;
        char colon = ':';
        int offset_minutes = 0;
        std::istringstream time(object.at("time").get<std::string>());
        // get_time fills only the calendar fields, so the offset is read piece by piece: "+02:00"
        // gives sign '+', 2 hours, ':' and 0 minutes; any piece missing leaves the stream failed.
        time >> std::get_time(&t, "%Y-%m-%dT%H:%M:%S") >> sign >> offset_hours >> colon >>
            offset_minutes;
        if (!time) {
            return std::nullopt;
        }
        // With "2027-01-01T02:00:05+02:00" the offset is 7200, and timegm of 02:00:05 minus 7200
        // gives the instant of 00:00:05 UTC, the same one the record's utc names.
        const int offset = (sign == '-' ? -1 : 1) * (offset_hours * 3600 + offset_minutes * 60);
        const std::string& topic = arrival.topic;
        // The host is the topic without its 7-character "picdem/" and 6-character "/state", so
        // "picdem/chaosbox/state" gives "chaosbox". timegm reads t as UTC whatever the local zone.
        // lround takes 21.5 °C, which may come out as 214.99999 after the multiplication, to 215
        // tenths.
        return State{topic.substr(7, topic.size() - 7 - 6), timegm(&t) - offset,
                     static_cast<int>(std::lround(object.at("temperature_c").get<double>() * 10)),
                     object.at("light").is_null() ? -1 : object.at("light").get<std::int64_t>(),
                     object.at("saturated").get<bool>()};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// A state the broker had taken may reach the subscriber just after a fault.
constexpr std::chrono::seconds broker_lag{1};
// A follower or broker just back may be catching up.
constexpr std::chrono::seconds settling{3};

// Which fault explains a second copy: the most likely cause first.
constexpr std::array causes{Fault::follower_kill, Fault::broker,      Fault::follower_term,
                            Fault::rotation,      Fault::influx_kill, Fault::influx_stop};

// The window for a second copy runs from broker_lag before the first copy to the second copy.
// causes is searched in order, so a follower kill and a rotation in the same window give
// follower_kill; Fault::none when no event begins there.
Fault cause_between(const std::vector<FaultEvent>& events, ChaosClock::time_point first,
                    ChaosClock::time_point second) {
    // A copy stamped just after a fault began may have been taken by the broker before it, so
    // events that began up to a second before the first copy still count.
    const auto from = first - broker_lag;
    const auto* cause = std::find_if(causes.begin(), causes.end(), [&](Fault kind) {
        return std::any_of(events.begin(), events.end(), [&](const FaultEvent& event) {
            return event.kind == kind && event.begin >= from && event.begin <= second;
        });
    });
    return cause != causes.end() ? *cause : Fault::none;
}

// Whether MQTT may lag for a reason of its own at that moment: the follower
// or the broker away, or just back.
bool disturbed(const std::vector<FaultEvent>& events, ChaosClock::time_point at) {
    // The window of each follower or broker event is stretched by settling: a broker restart from
    // 10 s to 12 s disturbs from 10 s to 15 s.
    return std::any_of(events.begin(), events.end(), [&](const FaultEvent& event) {
        const bool own = event.kind == Fault::follower_kill || event.kind == Fault::follower_term ||
                         event.kind == Fault::broker;
        return own && at >= event.begin && at <= event.end + settling;
    });
}

} // namespace

StateSubscriber::StateSubscriber(int port) {
    mosquitto_lib_init();
    // The pid keeps concurrent runs from sharing an id. With clean session off, the broker holds
    // QoS 1 messages queued under this id while the subscriber is away.
    const std::string id = "chaos-subscriber-" + std::to_string(getpid());
    client_ = mosquitto_new(id.c_str(), false, this);
    // Subscribing on each successful connect, not once, subscribes again after every reconnection
    // the broker's restarts cause.
    mosquitto_connect_callback_set(client_, [](mosquitto* client, void*, int code) {
        if (code == 0) {
            mosquitto_subscribe(client, nullptr, "picdem/+/state", 1);
        }
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
        static_cast<StateSubscriber*>(self)->subscribed();
    });
    // The payload is copied with its length because it need not end in NUL. The arrival is stamped
    // on the network thread as it comes in.
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
        static_cast<StateSubscriber*>(self)->add(
            {m->topic,
             std::string(static_cast<const char*>(m->payload),
                         static_cast<std::size_t>(m->payloadlen)),
             ChaosClock::now()});
    });
    // A fixed one-second reconnect delay without backoff brings the subscriber back within about a
    // second of a broker restart.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    // loop_start runs the network thread, which calls the callbacks, hence mutex_ around
    // subscribed_ and arrivals_.
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("the subscriber cannot connect");
    }
    // Waiting for the acknowledgement means a state published after construction cannot arrive
    // before the subscription exists.
    if (!wait_until(
            [this] {
                const std::scoped_lock lock(mutex_);
                return subscribed_;
            },
            20s)) {
        throw std::runtime_error("the subscription was not acknowledged");
    }
}

// Disconnecting first lets the network thread end by itself before loop_stop joins it. The client
// is destroyed only once no callback can reach this object any more.
StateSubscriber::~StateSubscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
}

void StateSubscriber::subscribed() {
    const std::scoped_lock lock(mutex_);
    subscribed_ = true;
}

void StateSubscriber::add(StateArrival arrival) {
    const std::scoped_lock lock(mutex_);
    arrivals_.push_back(std::move(arrival));
}

// Returns a copy taken under the lock, so the caller can read it while arrivals keep coming.
std::vector<StateArrival> StateSubscriber::arrivals() const {
    const std::scoped_lock lock(mutex_);
    return arrivals_;
}

void check_states(const std::vector<StateArrival>& arrivals, const std::vector<TruthRecord>& truth,
                  const HeldLog& held, const std::vector<FaultEvent>& events,
                  ChaosFindings& findings) {
    // copies keeps every arrival time of an instant in arrival order; first keeps the first parsed
    // state, since emplace leaves an existing entry alone.
    std::unordered_map<std::int64_t, std::vector<ChaosClock::time_point>> copies;
    std::unordered_map<std::int64_t, State> first;
    for (const StateArrival& arrival : arrivals) {
        const std::optional<State> state = parse_state(arrival);
        if (!state) {
            findings.mqtt.unknown.push_back(arrival.topic + " " + arrival.payload);
            continue;
        }
        copies[state->utc].push_back(arrival.at);
        first.emplace(state->utc, *state);
    }
    // known counts the records that have a state; the parsed instants left over are states of
    // instants the writer never wrote.
    std::size_t known = 0;
    for (const TruthRecord& record : truth) {
        const auto got = first.find(record.utc);
        const bool is_held = held.records.contains(record.utc);
        if (got == first.end()) {
            // A record that no file holds is not required at MQTT; only held records count as
            // missing.
            if (is_held) {
                findings.mqtt.missing.push_back(record.line() + " written at " +
                                                moment(truth.front().written, record.written));
            }
            continue;
        }
        ++known;
        findings.mqtt.got_though_lost += is_held ? 0 : 1;
        const State& s = got->second;
        if (s.host != chaos_host || s.tenths != record.tenths() ||
            s.light != (record.light < 0 ? -1 : record.light) || s.saturated != record.saturated) {
            findings.mqtt.wrong.push_back(
                s.host + " " + std::to_string(s.tenths) + " " + std::to_string(s.light) + " " +
                (s.saturated ? "saturated" : "not saturated") + ", then " + record.line());
        }
        const std::vector<ChaosClock::time_point>& at = copies[record.utc];
        // Each copy after the first is one duplicate, blamed on the fault between it and the copy
        // before: three arrivals give two duplicates.
        for (std::size_t copy = 1; copy < at.size(); ++copy) {
            const std::string cause = fault_name(cause_between(events, at[copy - 1], at[copy]));
            ++findings.mqtt_duplicates[cause];
            findings.mqtt_duplicated.push_back(record.line() + " again after " + cause);
        }
        // While influxd hangs, the states must come as if it did not.
        const bool influx_stopped =
            std::any_of(events.begin(), events.end(), [&](const FaultEvent& event) {
                return event.kind == Fault::influx_stop && record.written >= event.begin &&
                       record.written <= event.end;
            });
        // Only records written while influxd was stopped, and away from the follower's and
        // broker's own disturbances, measure how far the influxd stop delays MQTT. at is never
        // empty here, because the record has a first state.
        if (influx_stopped && !disturbed(events, record.written)) {
            const double delay = std::chrono::duration<double>(at.front() - record.written).count();
            findings.worst_delay_influx_stopped =
                std::max(findings.worst_delay_influx_stopped, delay);
            ++findings.delays_measured;
        }
    }
    // Parsed states whose utc matches no written record.
    if (known < first.size()) {
        findings.mqtt.unknown.push_back(std::to_string(first.size() - known) +
                                        " states of instants never written");
    }
}
