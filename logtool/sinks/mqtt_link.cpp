// SPDX-License-Identifier: MIT
#include "logtool/sinks/mqtt_link.h"

#include <algorithm>
#include <mosquitto.h>

namespace {

using namespace std::chrono_literals;

constexpr int keepalive_seconds = 30;
constexpr auto first_retry = 1s;
// Short enough that a broker back after an outage gets records in seconds.
constexpr auto longest_retry = 4s;
// How long the network loop waits for the socket; a publish from another
// thread wakes it at once through the client's own socket pair.
constexpr int loop_wait_ms = 1000;
// How long a stopping link waits for the broker to take its offline notice,
// and then for its DISCONNECT to go out.
constexpr auto offline_wait = 400ms;
constexpr auto stop_wait = 400ms;

// The broker's answers to CONNECT that will be the same next time.
bool refused_for_good(int code) {
    return code == 1 || code == 2 || code == 4 || code == 5;
}

MqttLink* link_of(void* context) {
    return static_cast<MqttLink*>(context);
}

} // namespace

MqttLink::MqttLink(const MqttSettings& settings, const std::string& log_host)
    : host_(log_host),
      id_(settings.client_id.empty() ? "picdem-log-" + mqtt_host_id(log_host) : settings.client_id),
      retry_delay_(first_retry) {
    mosquitto_lib_init();
    // A persistent session: the broker keeps the half-finished QoS 1
    // exchanges of a connection that broke, and the library completes them.
    client_ = mosquitto_new(id_.c_str(), false, this);
    if (client_ == nullptr) {
        error_ = "cannot make an MQTT client";
        return;
    }
    mosquitto_connect_callback_set(
        client_, [](mosquitto*, void* context, int code) { link_of(context)->on_connect(code); });
    mosquitto_disconnect_callback_set(
        client_, [](mosquitto*, void* context, int) { link_of(context)->on_disconnect(); });
    mosquitto_publish_callback_set(
        client_, [](mosquitto*, void* context, int mid) { link_of(context)->on_publish(mid); });
    // The network loop runs on a thread of the link's own: the library must
    // leave every socket write to it, and lock what publishing shares with it.
    mosquitto_threaded_set(client_, true);
    const std::string availability = mqtt_availability_topic(host_);
    const std::string offline = mqtt_offline;
    mosquitto_will_set(client_, availability.c_str(), static_cast<int>(offline.size()),
                       offline.data(), 1, true);
    if (!settings.user.empty() &&
        mosquitto_username_pw_set(client_, settings.user.c_str(), settings.password.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        error_ = "cannot set the MQTT user";
        return;
    }
    if (!settings.ca_file.empty() &&
        mosquitto_tls_set(client_, settings.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr) !=
            MOSQ_ERR_SUCCESS) {
        error_ = "cannot use the CA file " + settings.ca_file + " for MQTT over TLS";
        return;
    }
    const int port = settings.port != 0         ? static_cast<int>(settings.port)
                     : settings.ca_file.empty() ? 1883
                                                : 8883;
    network_ = std::thread([this, server = settings.host, port] { run(server, port); });
}

// Every connection attempt and the network loop, one after the other, with
// a doubling wait between failed attempts, until the link stops or the
// broker has refused it for good.
void MqttLink::run(const std::string& server, int port) {
    // A stopping link goes on until its DISCONNECT is out, or for stop_wait.
    auto given_up = [this] {
        const std::scoped_lock lock(mutex_);
        return stopping_ && std::chrono::steady_clock::now() >= stop_by_;
    };
    int code = mosquitto_connect_async(client_, server.c_str(), port, keepalive_seconds);
    for (;;) {
        while (code == MOSQ_ERR_SUCCESS && !given_up()) {
            code = mosquitto_loop(client_, loop_wait_ms, 1);
        }
        std::unique_lock lock(mutex_);
        if (stopping_ || !error_.empty() ||
            stopped_.wait_for(lock, retry_delay_, [this] { return stopping_; })) {
            return;
        }
        retry_delay_ = std::min(retry_delay_ * 2, std::chrono::seconds(longest_retry));
        lock.unlock();
        code = mosquitto_reconnect_async(client_);
    }
}

MqttLink::~MqttLink() {
    if (client_ == nullptr) {
        return;
    }
    const std::string availability = mqtt_availability_topic(host_);
    const std::string offline = mqtt_offline;
    {
        // DISCONNECT waits for the PUBACK of the offline notice: a PUBACK left
        // unread at the close makes the kernel reset the connection, and the
        // broker may then lose the DISCONNECT and publish the will as well.
        // The lock keeps that PUBACK's callback from running before the
        // notice's id is known.
        std::unique_lock lock(mutex_);
        int mid = 0;
        if (connected_ &&
            mosquitto_publish(client_, &mid, availability.c_str(), static_cast<int>(offline.size()),
                              offline.data(), 1, true) == MOSQ_ERR_SUCCESS) {
            notices_.insert(mid);
            answered_notice_.wait_for(lock, offline_wait,
                                      [&] { return !notices_.contains(mid) || !connected_; });
        }
        stopping_ = true;
        stop_by_ = std::chrono::steady_clock::now() + stop_wait;
    }
    mosquitto_disconnect(client_);
    stopped_.notify_all();
    if (network_.joinable()) {
        network_.join();
    }
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
}

void MqttLink::on_connect(int code) {
    if (refused_for_good(code)) {
        const std::scoped_lock lock(mutex_);
        error_ = std::string("the MQTT broker refused the connection: ") +
                 mosquitto_connack_string(code);
        mosquitto_disconnect(client_);
        return;
    }
    if (code != 0) {
        return;
    }
    {
        const std::scoped_lock lock(mutex_);
        retry_delay_ = first_retry;
    }
    std::vector<MqttMessage> notices = mqtt_discovery(host_);
    notices.push_back({mqtt_availability_topic(host_), mqtt_online});
    for (const MqttMessage& notice : notices) {
        int mid = 0;
        mosquitto_publish(client_, &mid, notice.topic.c_str(),
                          static_cast<int>(notice.payload.size()), notice.payload.data(), 1, true);
        const std::scoped_lock lock(mutex_);
        notices_.insert(mid);
    }
    {
        const std::scoped_lock lock(mutex_);
        connected_ = true;
    }
    wake();
}

void MqttLink::set_waker(std::function<void()> wake) {
    const std::scoped_lock lock(mutex_);
    wake_ = std::move(wake);
}

void MqttLink::wake() {
    std::function<void()> wake;
    {
        const std::scoped_lock lock(mutex_);
        wake = wake_;
    }
    if (wake) {
        wake();
    }
}

void MqttLink::on_disconnect() {
    {
        const std::scoped_lock lock(mutex_);
        if (connected_) {
            down_since_ = std::chrono::steady_clock::now();
        }
        connected_ = false;
    }
    answered_notice_.notify_all();
}

void MqttLink::on_publish(int mid) {
    {
        const std::scoped_lock lock(mutex_);
        if (notices_.erase(mid) == 0) {
            answered_.insert(mid);
        }
    }
    answered_notice_.notify_all();
    wake();
}

bool MqttLink::publish_state(const std::string& payload) {
    const std::string topic = mqtt_state_topic(host_);
    int mid = 0;
    const int code = mosquitto_publish(client_, &mid, topic.c_str(),
                                       static_cast<int>(payload.size()), payload.data(), 1, false);
    // While disconnected the library keeps a QoS 1 message queued for the
    // next connection and says so with MOSQ_ERR_NO_CONN.
    if (code != MOSQ_ERR_SUCCESS && code != MOSQ_ERR_NO_CONN) {
        return false;
    }
    unanswered_.push_back(mid);
    ++published_;
    return true;
}

std::int64_t MqttLink::acknowledged() {
    const std::scoped_lock lock(mutex_);
    while (!unanswered_.empty() && answered_.erase(unanswered_.front()) == 1) {
        unanswered_.pop_front();
        ++acknowledged_;
    }
    return acknowledged_;
}

bool MqttLink::connected() {
    const std::scoped_lock lock(mutex_);
    return connected_;
}

std::chrono::steady_clock::duration MqttLink::down_for() {
    const std::scoped_lock lock(mutex_);
    return connected_ ? std::chrono::steady_clock::duration::zero()
                      : std::chrono::steady_clock::now() - down_since_;
}

std::string MqttLink::error() {
    const std::scoped_lock lock(mutex_);
    return error_;
}
