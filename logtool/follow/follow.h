// SPDX-License-Identifier: MIT
// The follower: reads a log as it grows and forwards it to its sinks until
// SIGTERM, SIGINT or SIGHUP, keeping what each sink took in the state file.
#pragma once

#include "logtool/follow/config.h"

#include <memory>
#include <vector>

// Follows config.log into the sinks, made already from config.sinks. The
// exit status: 0 after a signal, 2 when the state file or the log cannot be
// used, 3 when a sink failed for good. A state file that cannot be saved
// for want of room is waited out.
int follow_sinks(const FollowConfig& config, std::vector<std::unique_ptr<Sink>> sinks);
