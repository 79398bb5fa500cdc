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

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct FollowConfig {
    std::string log;
    std::string state; // "" for FILE.follow-state beside the log
    bool from_start = false;
    std::vector<SinkSettings> sinks;
    // "FILE:LINE" of each sink's section ("NAME") and setting ("NAME.KEY")
    // that a file gave, for messages.
    std::map<std::string, std::string> origins;
};

// Adds the file's settings. False, after a message in problem, when it
// cannot be read, makes no sense, or holds a secret and others may read it.
bool read_config_file(const std::string& path, FollowConfig& config, std::string& problem);

// Adds the setting of an option --KIND.KEY=VALUE. False, after a message in
// problem, for an option of another form or one that holds a secret.
bool apply_sink_option(std::string_view option, FollowConfig& config, std::string& problem);

// "FILE:LINE: " where the file set the sink's key, or its section for key
// "", or "" for what the command line set.
std::string origin(const FollowConfig& config, const SinkSettings& sink, std::string_view key);

// A problem that the sink's maker found ("NAME: no such setting: KEY",
// "NAME.KEY: ...", "NAME: ..."), after the origin of what it names.
std::string located(const FollowConfig& config, const SinkSettings& sink,
                    const std::string& problem);

// The sink's settings in the configuration, added when there are none yet.
SinkSettings& sink_settings(FollowConfig& config, const std::string& kind,
                            const std::string& label);
