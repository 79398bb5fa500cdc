// SPDX-License-Identifier: MIT
// The kinds of sink that a follower can feed: what the command, its help and
// its messages know of them comes from here.
#pragma once

#include "logtool/sinks/settings.h"

#include <span>
#include <string>
#include <string_view>

// Every kind, in the order the help lists them.
std::span<const SinkKind* const> sink_table();

// The maker of a kind of sink, or null for a kind there is none of.
SinkMaker sink_maker(std::string_view kind);

// Whether some kind declares KEY a secret, which the command line may not give.
bool is_secret_key(std::string_view key);

// The kinds, for messages: "influxdb, prometheus, mqtt".
std::string sink_kinds();

// Their sections, "[influxdb], [prometheus] or [mqtt]", and their names for
// people, "InfluxDB, Prometheus or MQTT".
std::string sink_sections();
std::string sink_titles();

// Each kind with its settings, a few lines each, for the follower's help.
std::string sink_help();
