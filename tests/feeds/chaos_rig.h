// SPDX-License-Identifier: MIT
// The chaos test's rig: influxd and mosquitto on loopback, picdem-log follow
// with its three sinks, logrotate with the shipped rotation, and the faults
// done to them, each noted with its time.
#pragma once

#include "tests/feeds/chaos_log.h"
#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <cstdint>
#include <memory>
#include <mosquitto.h>
#include <string>
#include <vector>

enum class Fault { none, rotation, follower_kill, follower_term, influx_stop, influx_kill, broker };

std::string fault_name(Fault fault);

struct FaultEvent {
    Fault kind;
    ChaosClock::time_point begin;
    ChaosClock::time_point end; // the follower or the server back, logrotate done
};

struct StateArrival {
    std::string topic;
    std::string payload;
    ChaosClock::time_point at;
};

// Subscribes to every host's states with QoS 1 and a persistent session on
// a broker with persistence, so that a restart of the broker loses nothing
// queued for it; stamps every arrival.
class StateSubscriber {
  public:
    explicit StateSubscriber(int port);
    ~StateSubscriber();
    StateSubscriber(const StateSubscriber&) = delete;
    StateSubscriber& operator=(const StateSubscriber&) = delete;
    StateSubscriber(StateSubscriber&&) = delete;
    StateSubscriber& operator=(StateSubscriber&&) = delete;

    [[nodiscard]] std::vector<StateArrival> arrivals() const;
    void add(StateArrival arrival);
    void subscribed();

  private:
    mosquitto* client_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<StateArrival> arrivals_;
    bool subscribed_ = false;
};

// InfluxDB's count of points taken in, over all its runs, beside the
// distinct points it holds, before a fault.
struct InfluxSample {
    Fault after; // the fault that came next
    long written;
    long distinct;
};

class ChaosRig {
  public:
    ChaosRig(const TempFolder& folder, bool delaycompress);

    void start_follower();
    // Ends the follower with the signal, leaves it down that long while the
    // log is rotated that many times, and starts it again.
    void restart_follower(int signal, ChaosClock::duration down, int rotations);
    void rotate();
    void stop_influx(ChaosClock::duration how_long); // SIGSTOP now, SIGCONT when due
    void kill_influx();
    void restart_broker(ChaosClock::duration down);
    // Sleeps, continuing influxd when its time has come, and notes a
    // follower that ended by itself (and starts it again).
    void idle(ChaosClock::duration how_long);
    void continue_influx();
    [[nodiscard]] bool influx_stopped() const {
        return influx_pid_stopped_ > 0;
    }
    // The end: SIGTERM to the follower; its exit status.
    int end_follower();

    void sample_influx(Fault next);
    [[nodiscard]] long influx_distinct() const;
    [[nodiscard]] std::string follower_output() const;

    const TempFolder& folder;
    const std::string log = folder.path("temp.log");
    const std::string prom_file = folder.path("textfiles/picdem.prom");
    InfluxServer influx;
    Broker broker;
    std::unique_ptr<StateSubscriber> subscriber; // made once the broker is set up
    std::vector<FaultEvent> events;
    std::vector<InfluxSample> influx_samples;
    std::vector<std::string> problems; // what the follower or a tool did wrong on the way
    std::vector<double> term_seconds;  // from SIGTERM to the follower's exit

  private:
    void end_follower_with(int signal);
    void check_follower();

    ChildProcess follower_;
    pid_t influx_pid_stopped_ = -1;
    ChaosClock::time_point influx_due_{};
    long influx_written_before_ = 0; // by the runs of influxd before this one
    std::string rotation_conf_;
};
