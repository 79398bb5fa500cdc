// SPDX-License-Identifier: MIT
#include "logtool/formats/record_json.h"

#include <array>
#include <nlohmann/json.hpp>
#include <unistd.h>

std::string host_of(const LogEntry& item) {
    if (!item.host.empty()) {
        return item.host;
    }
    // The array starts zeroed and its last byte is never handed to gethostname, so the name stays
    // terminated even when it is cut short; a failing call gives "localhost".
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return "localhost";
    }
    return name.data();
}

nlohmann::ordered_json record_json(const LogEntry& record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["time"] = iso8601(record.time);
    // Dividing by 10.0 makes a JSON number: 235 tenths give 23.5.
    object["temperature_c"] = record.record.temperature_tenths / 10.0;
    object["light"] = record.record.light < 0 ? nlohmann::ordered_json()
                                              : nlohmann::ordered_json(record.record.light);
    object["saturated"] = record.record.saturated;
    return object;
}

nlohmann::ordered_json record_json(const LogEntry& record, const std::string& host) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["host"] = host.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(host);
    // ordered_json keeps insertion order, so "host", set first, stays first while update adds the
    // record's keys after it.
    object.update(record_json(record));
    return object;
}
