// A record as the JSON object that the MQTT state topic and `picdem-log json`
// carry.
#pragma once

#include "logtool/local_time.h"
#include "logtool/log_line.h"

#include <nlohmann/json.hpp>
#include <string>

// {"time": "2026-12-14T09:05:07+01:00", "temperature_c": 23.5, "light": 1200,
// "saturated": false}; light is null where the range was unknown.
nlohmann::ordered_json record_json(const Record& record, const Instant& time);

// The same object with "host" first, for readers that mix several logs.
nlohmann::ordered_json record_json(const Record& record, const Instant& time, const std::string& host);
