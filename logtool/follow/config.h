// SPDX-License-Identifier: MIT
// What the follower is told to do, from its configuration file and its
// command line. The file holds "key = value" lines, "#" comments, and a
// "[KIND]" or "[KIND LABEL]" line before the settings of each sink:
//   log = /var/log/picdem-logger/temp.log
//   state = /var/lib/picdem-logger/follow.state
//   [influxdb]
//   database = picdem
#pragma once

#include "logtool/sinks/settings.h"

#include <string>
#include <string_view>
#include <vector>

struct FollowConfig {
    std::string log;
    std::string state; // "" for FILE.follow-state beside the log
    bool from_start = false;
    std::vector<SinkSettings> sinks;
};

// Adds the file's settings. False, after a message in problem, when it
// cannot be read, makes no sense, or holds a secret and others may read it.
bool read_config_file(const std::string& path, FollowConfig& config, std::string& problem);

// Adds the setting of an option --KIND.KEY=VALUE. False, after a message in
// problem, for an option of another form or one that holds a secret.
bool apply_sink_option(std::string_view option, FollowConfig& config, std::string& problem);

// The sink's settings in the configuration, added when there are none yet.
SinkSettings& sink_settings(FollowConfig& config, const std::string& kind,
                            const std::string& label);
