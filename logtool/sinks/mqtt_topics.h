// SPDX-License-Identifier: MIT
// The MQTT topics of a host and the Home Assistant discovery configs that
// announce its board as one device with three entities.
#pragma once

#include <string>
#include <vector>

struct MqttMessage {
    std::string topic;
    std::string payload;
};

// The host as it appears in topics and ids: letters, digits, "_" and "-"
// kept, anything else (".", "/", "+", "#", …) made "_".
std::string mqtt_host_id(const std::string& host);

std::string mqtt_state_topic(const std::string& host);        // picdem/<id>/state
std::string mqtt_availability_topic(const std::string& host); // picdem/<id>/availability

constexpr const char* mqtt_online = "online";
constexpr const char* mqtt_offline = "offline";

// Retained configs under homeassistant/sensor/… and homeassistant/binary_sensor/…
// for the temperature, the light value and the saturation.
std::vector<MqttMessage> mqtt_discovery(const std::string& host);
