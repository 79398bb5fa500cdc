// SPDX-License-Identifier: MIT
// The InfluxDB sink: records as line protocol, POSTed in batches to the
// /write endpoint of InfluxDB 1.x, or of 2.x and 3.x with a token. Its
// settings are declared in influxdb_settings.cpp.
#pragma once

#include "logtool/sinks/sink.h"

#include <chrono>
#include <memory>
#include <string>

struct InfluxdbSettings {
    std::string url;
    std::string database;
    std::string user;
    std::string password;
    std::string token;
    std::string ca_file;
    long batch;
    std::chrono::milliseconds batch_time;
    std::chrono::milliseconds timeout;
};

// The sink, once the settings are known to make sense.
std::unique_ptr<Sink> influxdb_sink_of(std::string name, InfluxdbSettings settings);
