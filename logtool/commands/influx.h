// SPDX-License-Identifier: MIT
// picdem-log influx: the records as InfluxDB line protocol.
#pragma once

#include "logtool/commands/command_line.h"

#include <array>
#include <string>
#include <vector>

struct InfluxOptions {
    std::vector<std::string> operands; // the inputs
};

inline constexpr std::array<Option<InfluxOptions>, 0> influx_options{};

Outcome influx_command(const InfluxOptions& options);
