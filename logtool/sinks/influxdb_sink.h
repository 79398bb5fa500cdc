// SPDX-License-Identifier: MIT
// The InfluxDB sink: records as line protocol, POSTed in batches to the
// /write endpoint of InfluxDB 1.x, or of 2.x and 3.x with a token.
#pragma once

#include "logtool/sinks/settings.h"

// Settings: url (http://127.0.0.1:8086), database (required), user,
// password or token (secrets), batch (5000 points), batch-time (500ms),
// timeout (10s), ca-file (for a server whose certificate no system CA signs).
std::unique_ptr<Sink> make_influxdb_sink(const SinkSettings& settings, std::string& problem);
