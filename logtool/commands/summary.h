// SPDX-License-Identifier: MIT
// picdem-log summary: a row per day, as a table or as CSV.
#pragma once

#include "logtool/commands/command_line.h"
#include "logtool/commands/read_inputs.h"

#include <array>
#include <string>
#include <vector>

struct SummaryOptions {
    bool csv = false;
    bool wide = false;
    bool raw_temperature = false;
    std::vector<std::string> operands; // the inputs
};

inline constexpr std::array summary_options{
    flag_option("csv", 0, &SummaryOptions::csv,
                "CSV with CR LF line ends rather than aligned text"),
    flag_option("wide", 0, &SummaryOptions::wide,
                "every column in the table, wider than 80 columns; the CSV\nhas them all anyway"),
    flag_option("raw-temperature", 0, &SummaryOptions::raw_temperature, raw_temperature_help)};

Outcome summary_command(const SummaryOptions& options);
