// SPDX-License-Identifier: MIT
// picdem-log plot: a chart of temperature and light, PNG or SVG, drawn by
// gnuplot.
#pragma once

#include "logtool/commands/command_line.h"
#include "logtool/commands/read_inputs.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

struct PlotOptions {
    std::optional<std::string> output; // the chart
    bool raw_temperature = false;
    std::vector<std::string> operands; // the inputs
};

inline constexpr std::array plot_options{
    value_option("output", 'o', &PlotOptions::output, "OUT",
                 "the chart to write, ending in .png or .svg"),
    flag_option("raw-temperature", 0, &PlotOptions::raw_temperature, raw_temperature_help)};

Outcome plot_command(const PlotOptions& options);
