// SPDX-License-Identifier: MIT
// The kinds of sink that a follower can feed.
#pragma once

#include "logtool/sinks/settings.h"

#include <string_view>

// The maker of a kind of sink, or null for a kind there is none of.
SinkMaker sink_maker(std::string_view kind);

// The kinds, for messages: "influxdb, ...".
std::string sink_kinds();

// Each kind with its settings, a few lines each, for the follower's help.
std::string sink_help();
