// SPDX-License-Identifier: MIT
// picdem-log follow: forwards each new record of a log to InfluxDB,
// Prometheus or MQTT, with the settings of the command line and of the
// files it names.
#pragma once

#include "logtool/commands/command_line.h"

#include <array>
#include <string>
#include <vector>

struct FollowOptions {
    std::vector<std::string> config;        // the files of settings, in order
    std::vector<std::string> state;         // the last one wins
    bool from_start = false;                //
    std::vector<std::string> sink_settings; // each --KIND.KEY=VALUE
    std::vector<std::string> operands;      // the log
};

inline constexpr std::array follow_options{
    values_option("config", &FollowOptions::config, "FILE",
                  "the settings from FILE; the service's is\n/etc/picdem-logger/follow.conf"),
    // The last one wins, as scripts that add one to a default rely on.
    values_option("state", &FollowOptions::state, "FILE",
                  "the state file (LOG.follow-state when not given)"),
    flag_option("from-start", 0, &FollowOptions::from_start,
                "a sink new to the state file begins with the oldest\nrotated copy: the whole log "
                "is sent"),
    settings_option("KIND.KEY=VALUE", &FollowOptions::sink_settings,
                    "a setting of a sink, as in the file; a password or token\nonly in the file, "
                    "or as KEY-file=PATH or KEY-env=NAME"),
};

Outcome follow_command(const FollowOptions& options);
