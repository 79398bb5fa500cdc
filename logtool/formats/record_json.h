// SPDX-License-Identifier: MIT
// A record as the JSON object that the MQTT state topic and `picdem-log json`
// carry.
#pragma once

#include "logtool/reading/log_entry.h"

#include <nlohmann/json_fwd.hpp>
#include <string>

// The host an item is reported under: the log's "# HOSTNAME:", or this
// machine's name for a log that has none (yet).
std::string host_of(const LogEntry& item);

// {"time": "2026-12-14T09:05:07+01:00", "temperature_c": 23.5, "light": 1200,
// "saturated": false}; light is null where the range was unknown.
nlohmann::ordered_json record_json(const LogEntry& record);

// The same object with "host" first (null for a log without a host line),
// for readers that mix several logs.
nlohmann::ordered_json record_json(const LogEntry& record, const std::string& host);
