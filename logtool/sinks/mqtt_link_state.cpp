// SPDX-License-Identifier: MIT
// What the sink asks of its MQTT link: publishing a state, and how far the
// broker has come.
#include "logtool/sinks/mqtt_link.h"

#include <mosquitto.h>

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
    const std::lock_guard lock(mutex_);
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
