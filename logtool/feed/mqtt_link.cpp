// SPDX-License-Identifier: MIT
#include "logtool/feed/mqtt_link.h"

#include <algorithm>
#include <mosquitto.h>

namespace {

// The keepalive for the broker connection, and the first and the longest waits between
// reconnection attempts, in seconds.
constexpr int keepalive_seconds = 30;
constexpr unsigned first_retry_seconds = 1;
constexpr unsigned longest_retry_seconds = 60;

// The broker's answers to CONNECT that will be the same next time.
bool refused_for_good(int code) {
    // Only CONNACK codes 1, 2, 4 and 5 stop the link; on_connect lets any other refusal pass.
    return code == 1 || code == 2 || code == 4 || code == 5;
}

MqttLink* link_of(void* context) {
    return static_cast<MqttLink*>(context);
}

} // namespace

// Without a configured client id, the id is picdem-log- followed by mqtt_host_id of the log's
// host.
MqttLink::MqttLink(const MqttSettings& settings, const std::string& log_host)
    : host_(log_host), id_(settings.client_id.empty() ? "picdem-log-" + mqtt_host_id(log_host)
                                                      : settings.client_id) {
    mosquitto_lib_init();
    // A persistent session: the broker keeps the half-finished QoS 1
    // exchanges of a connection that broke, and the library completes them.
    client_ = mosquitto_new(id_.c_str(), false, this);
    if (client_ == nullptr) {
        error_ = "cannot make an MQTT client";
        return;
    }
    // The callbacks run on the library's thread, which is started below; mutex_ guards what they
    // share with the owner.
    mosquitto_connect_callback_set(
        client_, [](mosquitto*, void* context, int code) { link_of(context)->on_connect(code); });
    mosquitto_disconnect_callback_set(
        client_, [](mosquitto*, void* context, int) { link_of(context)->on_disconnect(); });
    mosquitto_publish_callback_set(
        client_, [](mosquitto*, void* context, int mid) { link_of(context)->on_publish(mid); });
    mosquitto_reconnect_delay_set(client_, first_retry_seconds, longest_retry_seconds, true);
    const std::string availability = mqtt_availability_topic(host_);
    const std::string offline = mqtt_offline;
    // The broker publishes a retained offline on the availability topic at QoS 1 if the link drops
    // without a clean disconnect; on_connect replaces it with online.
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
    const int port = settings.port != 0 ? settings.port : settings.ca_file.empty() ? 1883 : 8883;
    started_ = mosquitto_connect_async(client_, settings.host.c_str(), port, keepalive_seconds) ==
               MOSQ_ERR_SUCCESS;
    next_start_ = std::chrono::steady_clock::now() + start_delay_;
    if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        error_ = "cannot start the MQTT client's thread";
    }
}

// Meant to be called often from the owner's loop. Until an attempt has been accepted, retries are
// made at growing intervals, doubling each time up to 60 seconds.
void MqttLink::keep_trying() {
    const auto now = std::chrono::steady_clock::now();
    if (started_ || now < next_start_) {
        return;
    }
    started_ = mosquitto_reconnect_async(client_) == MOSQ_ERR_SUCCESS;
    start_delay_ = std::min(start_delay_ * 2, std::chrono::seconds(longest_retry_seconds));
    next_start_ = now + start_delay_;
}

MqttLink::~MqttLink() {
    if (client_ == nullptr) {
        return;
    }
    const std::string availability = mqtt_availability_topic(host_);
    const std::string offline = mqtt_offline;
    // A clean disconnect does not set off the will, so offline is published here and retained for
    // readers that subscribe later.
    mosquitto_publish(client_, nullptr, availability.c_str(), static_cast<int>(offline.size()),
                      offline.data(), 1, true);
    mosquitto_disconnect(client_);
    // With force false, the library's thread is left to end on its own after the disconnect,
    // before the client is destroyed.
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
}

bool MqttLink::publish_state(const std::string& payload) {
    const std::string topic = mqtt_state_topic(host_);
    int mid = 0;
    // QoS 1 and not retained: each record is a state update, counted by its message id until the
    // broker acknowledges it.
    const int code = mosquitto_publish(client_, &mid, topic.c_str(),
                                       static_cast<int>(payload.size()), payload.data(), 1, false);
    // While disconnected the library keeps a QoS 1 message queued for the
    // next connection and says so with MOSQ_ERR_NO_CONN.
    if (code != MOSQ_ERR_SUCCESS && code != MOSQ_ERR_NO_CONN) {
        return false;
    }
    // on_publish may run before the id is queued here; answered_ keeps it, so acknowledged still
    // matches it.
    unanswered_.push_back(mid);
    ++published_;
    return true;
}

std::int64_t MqttLink::acknowledged() {
    const std::lock_guard lock(mutex_);
    // Counts acknowledgements in publishing order. With 5, 6 and 7 unanswered and 6 answered, none
    // counts until 5 is answered, and then two do.
    while (!unanswered_.empty() && answered_.erase(unanswered_.front()) == 1) {
        unanswered_.pop_front();
        ++acknowledged_;
    }
    return acknowledged_;
}

bool MqttLink::connected() {
    const std::lock_guard lock(mutex_);
    return connected_;
}

std::chrono::steady_clock::duration MqttLink::down_for() {
    const std::lock_guard lock(mutex_);
    return connected_ ? std::chrono::steady_clock::duration::zero()
                      : std::chrono::steady_clock::now() - down_since_;
}

std::string MqttLink::error() {
    const std::lock_guard lock(mutex_);
    return error_;
}

// Code 0 means connected; other codes that refused_for_good lets through are ignored here.
void MqttLink::on_connect(int code) {
    if (refused_for_good(code)) {
        const std::lock_guard lock(mutex_);
        error_ = std::string("the MQTT broker refused the connection: ") +
                 mosquitto_connack_string(code);
        mosquitto_disconnect(client_);
        return;
    }
    if (code != 0) {
        return;
    }
    // The discovery notices and online are published retained on every connection. Their ids go
    // into notices_, so on_publish does not count them as records.
    std::vector<MqttMessage> notices = mqtt_discovery(host_);
    notices.push_back({mqtt_availability_topic(host_), mqtt_online});
    for (const MqttMessage& notice : notices) {
        int mid = 0;
        mosquitto_publish(client_, &mid, notice.topic.c_str(),
                          static_cast<int>(notice.payload.size()), notice.payload.data(), 1, true);
        const std::lock_guard lock(mutex_);
        notices_.insert(mid);
    }
    const std::lock_guard lock(mutex_);
    connected_ = true;
}

void MqttLink::on_disconnect() {
    const std::lock_guard lock(mutex_);
    if (connected_) {
        // down_since_ is only set on the change from connected, so repeated disconnect callbacks
        // do not push it later.
        down_since_ = std::chrono::steady_clock::now();
    }
    connected_ = false;
}

void MqttLink::on_publish(int mid) {
    const std::lock_guard lock(mutex_);
    if (notices_.erase(mid) == 0) {
        answered_.insert(mid);
    }
}
