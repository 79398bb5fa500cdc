// SPDX-License-Identifier: MIT
// The InfluxDB sink's settings, checked: what a configuration may set and
// what makes no sense.
#pragma once

#include "logtool/sinks/settings.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

struct InfluxdbSettings {
    std::string url;
    std::string database;
    std::string user;
    std::string password;
    std::string token;
    std::string ca_file;
    std::size_t batch;
    std::chrono::milliseconds batch_time;
    long timeout_ms;
};

// The settings, or nothing after a message in problem; a secret sent in
// clear text to another host is warned of here, once.
std::optional<InfluxdbSettings> influxdb_settings(const SinkSettings& settings,
                                                  std::string& problem);
