// SPDX-License-Identifier: MIT
// The Prometheus sink: the latest record and the running counts in a file
// that node_exporter's textfile collector serves.
#pragma once

#include "logtool/sinks/settings.h"

// Settings: "file", the path of the *.prom file in the collector's folder.
std::unique_ptr<Sink> make_prometheus_sink(const SinkSettings& settings, std::string& problem);
