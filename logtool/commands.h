// SPDX-License-Identifier: MIT
// picdem-log's commands that feed a log to other systems: "follow",
// "influx" and "json". Each takes the arguments after its own name and gives the exit
// status.
#pragma once

#include <string_view>
#include <vector>

int follow_command(const std::vector<std::string_view>& args);
int influx_command(const std::vector<std::string_view>& args);
int json_command(const std::vector<std::string_view>& args);
