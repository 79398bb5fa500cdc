// SPDX-License-Identifier: MIT
// picdem-log json: the records as JSON, an object a line.
#pragma once

#include "logtool/commands/command_line.h"

#include <array>
#include <string>
#include <vector>

struct JsonOptions {
    std::vector<std::string> operands; // the inputs
};

inline constexpr std::array<Option<JsonOptions>, 0> json_options{};

Outcome json_command(const JsonOptions& options);
