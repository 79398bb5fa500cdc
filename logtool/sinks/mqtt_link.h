// SPDX-License-Identifier: MIT
// One client's connection to an MQTT broker for one host: a will that marks
// the host offline, "online" and the discovery configs retained at every
// connect, QoS 1 publishing with the PUBACKs counted in order, and
// reconnection with backoff. One thread of the link's own runs the client's
// network loop and makes every connection, so that no connect, reconnect or
// TLS handshake ever runs beside another on the same client.
#pragma once

#include "logtool/sinks/mqtt_topics.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// Declared, with their defaults, in mqtt_sink.cpp.
struct MqttSettings {
    std::string host;
    long port;           // 0: 8883 with TLS, else 1883
    std::string ca_file; // TLS with the server's certificate checked, when given
    std::string user;
    std::string password;
    std::string client_id; // "" for picdem-log-<host id>
};

struct mosquitto;

class MqttLink {
  public:
    // Starts connecting in the background; an error text in error() when even
    // that cannot begin.
    MqttLink(const MqttSettings& settings, const std::string& log_host);
    // Marks the host offline, waits briefly for what is in flight, disconnects.
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Queues a record's state with QoS 1; the library sends it once connected
    // and sends it again after a reconnection until the broker acknowledges it.
    // False when the library refused it (out of memory, the link has failed).
    bool publish_state(const std::string& payload);

    // How many of the states published so far the broker has acknowledged,
    // counting from the first and stopping at the first one still unanswered.
    std::int64_t acknowledged();
    [[nodiscard]] std::int64_t published() const {
        return published_;
    }

    // Whether the broker has accepted the connection, and heard the online
    // notice and the discovery configs, and it has not broken since.
    bool connected();
    // How long the link has been without a connection: since it was made or
    // since the connection broke; zero while connected.
    std::chrono::steady_clock::duration down_for();

    // A failure that retrying will not heal (credentials refused, a bad CA
    // file); "" while none.
    std::string error();

    // Called from the network thread when the broker has acknowledged a
    // state or accepted the connection.
    void set_waker(std::function<void()> wake);

    // For libmosquitto's callbacks.
    void on_connect(int code);
    void on_disconnect();
    void on_publish(int mid);

  private:
    void run(const std::string& server, int port);
    void wake();

    std::string host_;
    std::string id_;
    mosquitto* client_ = nullptr;
    std::thread network_;
    std::int64_t published_ = 0;
    std::int64_t acknowledged_ = 0;
    std::deque<int> unanswered_; // mids of published states, oldest first

    std::mutex mutex_;       // what the network thread shares
    std::set<int> answered_; // acknowledged, not yet taken off unanswered_
    std::set<int> notices_;  // online and discovery messages in flight
    std::string error_;
    std::function<void()> wake_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stop_by_;
    std::condition_variable stopped_;         // wakes the network thread from a retry's wait
    std::condition_variable answered_notice_; // a notice's PUBACK, or the connection broke
    std::chrono::seconds retry_delay_;
    bool connected_ = false;
    std::chrono::steady_clock::time_point down_since_ = std::chrono::steady_clock::now();
};
