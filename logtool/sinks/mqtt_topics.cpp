// SPDX-License-Identifier: MIT
#include "logtool/sinks/mqtt_topics.h"

#include "logtool/reading/line_reader.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>

// Rewrites every character other than a letter, a digit or '-' to '_'; an underscore is rewritten
// to itself, so it stays.
std::string mqtt_host_id(const std::string& host) {
    std::string id = host;
    for (char& c : id) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-') {
            c = '_';
        }
    }
    // A name that needed no change keeps its exact form with no suffix. For example, "lab-1" stays
    // "lab-1".
    if (id == host) {
        return id;
    }
    // lab.1 and lab_1 are two hosts: where a character had to go, a short
    // hash of the name keeps their topics, ids and sessions apart.
    char suffix[16];
    // The low 24 bits of the hash of the unchanged host, as six lowercase hex digits after '_',
    // for example "lab.1" becomes "lab_1_" and six digits. The mask keeps the suffix at eight
    // bytes with its NUL, well inside the buffer.
    std::snprintf(suffix, sizeof suffix, "_%06" PRIx64, line_hash(host) & 0xffffff);
    return id + suffix;
}

std::string mqtt_state_topic(const std::string& host) {
    return "picdem/" + mqtt_host_id(host) + "/state";
}

std::string mqtt_availability_topic(const std::string& host) {
    return "picdem/" + mqtt_host_id(host) + "/availability";
}

namespace {

struct Entity {
    const char* component;
    const char* key;
    const char* name;
    const char* value_template;
};

constexpr Entity temperature{"sensor", "temperature", "Temperature",
                             "{{ value_json.temperature_c }}"};
// A null light renders as "None", which Home Assistant shows as unknown.
constexpr Entity light{"sensor", "light", "Light", "{{ value_json.light }}"};
constexpr Entity saturated{"binary_sensor", "saturated", "Light saturated",
                           "{{ 'ON' if value_json.saturated else 'OFF' }}"};

MqttMessage config_of(const Entity& entity, const std::string& host,
                      const nlohmann::ordered_json& extra) {
    // The unique_id, the device identifier and both topics share this one sanitized id; only the
    // device's display name uses the raw host.
    const std::string id = mqtt_host_id(host);
    nlohmann::ordered_json config = {
        {"name", entity.name},
        {"unique_id", "picdem_" + id + "_" + entity.key},
        {"state_topic", mqtt_state_topic(host)},
        {"value_template", entity.value_template},
        {"availability_topic", mqtt_availability_topic(host)},
        {"payload_available", mqtt_online},
        {"payload_not_available", mqtt_offline},
        {"device",
         {{"identifiers", {"picdem_" + id}},
          {"name", "PICDEM board on " + host},
          {"model", "PICDEM FS USB"}}},
    };
    // Keys in extra replace same-named base keys and new ones are appended; ordered_json keeps the
    // base keys first in the dumped payload.
    config.update(extra);
    // For example, the temperature entity of host "lab" goes to
    // homeassistant/sensor/picdem_lab/temperature/config.
    return {std::string("homeassistant/") + entity.component + "/picdem_" + id + "/" + entity.key +
                "/config",
            config.dump()};
}

} // namespace

// The saturated entity's payload_on and payload_off match the 'ON' and 'OFF' that its value
// template renders.
std::vector<MqttMessage> mqtt_discovery(const std::string& host) {
    return {
        config_of(temperature, host,
                  {{"device_class", "temperature"},
                   {"unit_of_measurement", "\u00b0C"},
                   {"state_class", "measurement"}}),
        config_of(light, host, {{"state_class", "measurement"}}),
        config_of(saturated, host, {{"payload_on", "ON"}, {"payload_off", "OFF"}}),
    };
}
