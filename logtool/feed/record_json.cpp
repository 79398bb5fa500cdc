/*
 * Builds ordered_json objects, so keys keep the order they are set in. The host form sets host
 * first and merges the record's keys after it with update.
 */
#include "logtool/feed/record_json.h"

nlohmann::ordered_json record_json(const Record& record, const Instant& time) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["time"] = iso8601(time);
    // Tenths as a double: 235 gives 23.5.
    object["temperature_c"] = record.temperature_tenths / 10.0;
    object["light"] = record.light < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(record.light);
    object["saturated"] = record.saturated;
    return object;
}

nlohmann::ordered_json record_json(const Record& record, const Instant& time, const std::string& host) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["host"] = host;
    object.update(record_json(record, time));
    return object;
}
