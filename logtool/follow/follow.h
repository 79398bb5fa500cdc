// SPDX-License-Identifier: MIT
// The follower: reads a log as it grows and forwards it to its sinks until
// SIGTERM, SIGINT or SIGHUP, keeping what each sink took in the state file.
#pragma once

#include "logtool/follow/config.h"

#include <memory>
#include <vector>

// The exit status: 0 after a signal, 2 when the configuration, the state
// file or the log cannot be used, 3 when a sink failed for good.
int follow(const FollowConfig& config);

// The same with sinks made already, config.sinks aside.
int follow_sinks(const FollowConfig& config, std::vector<std::unique_ptr<Sink>> sinks);
