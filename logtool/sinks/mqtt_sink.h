// SPDX-License-Identifier: MIT
// The MQTT sink: every record as JSON on picdem/<host>/state with QoS 1, the
// host's availability, and Home Assistant discovery configs.
#pragma once

#include "logtool/sinks/settings.h"

// Settings: "host" (localhost), "port" (1883, or 8883 with TLS), "ca-file"
// (TLS, the server's certificate checked against it), "user", the secret
// "password", and "client-id" (picdem-log-<host>).
std::unique_ptr<Sink> make_mqtt_sink(const SinkSettings& settings, std::string& problem);
