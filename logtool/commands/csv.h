// SPDX-License-Identifier: MIT
// picdem-log csv: the records as CSV, a row each.
#pragma once

#include "logtool/commands/command_line.h"
#include "logtool/commands/read_inputs.h"

#include <array>
#include <string>
#include <vector>

struct CsvOptions {
    bool raw_temperature = false;
    std::vector<std::string> operands; // the inputs
};

inline constexpr std::array csv_options{
    flag_option("raw-temperature", 0, &CsvOptions::raw_temperature, raw_temperature_help)};

Outcome csv_command(const CsvOptions& options);
