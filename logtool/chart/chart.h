// SPDX-License-Identifier: MIT
// The chart of a log: temperature and light over time in two panels that
// share the time axis, as gnuplot data and the gnuplot commands that draw it.
#pragma once

#include "logtool/chart/chart_reduction.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class ChartFormat { png, svg };

// The PNG chart's size in pixels; the SVG one has the same proportions.
constexpr int chart_width = 1200;
constexpr int chart_height = 800;

// The format that the output file's name asks for: ".png" or ".svg".
std::optional<ChartFormat> chart_format(std::string_view output_path);

// What a row of the marks file marks: a saturated reading, or at the top of
// the light scale a column with a reading above it, saturated or not.
enum class Mark { saturated = 0, saturated_above = 1, above = 2 };

// The data files of a chart, and what the commands need to know of them.
// x is the instant (seconds since 1970 UTC); each pixel column gets the
// first and last readings of each line through it and its extremes.
struct ChartData {
    std::string lines;     // "x temperature light", a blank line at every break
    std::string saturated; // "x light mark", mark as Mark counts
    std::string lone;      // "x temperature light size" of records between two
                           // breaks, and of lines broken up within one column
    std::int64_t first_x;
    std::int64_t last_x;
    Instant earliest;
    Instant latest;
    int coldest_tenths;
    int warmest_tenths;
    std::int32_t light_top;       // of the light scale
    std::int32_t light_room;      // between the brightest drawn reading and light_top, and below 0
    std::array<bool, 3> has_mark; // by Mark
};

// The data of a chart that holds at least one record; an unknown light value
// is NaN.
ChartData chart_data(const ChartReduction& chart);

// The names of the data files and of the chart in gnuplot's working folder.
// gnuplot reads a name that starts with "|" or "<" as a command, so it sees
// none but these.
constexpr const char* lines_file = "lines.dat";
constexpr const char* saturated_file = "saturated.dat";
constexpr const char* lone_file = "lone.dat";
constexpr const char* png_chart_file = "chart.png";
constexpr const char* svg_chart_file = "chart.svg";

constexpr const char* chart_file(ChartFormat format) {
    return format == ChartFormat::png ? png_chart_file : svg_chart_file;
}

// The commands that draw the chart from the data files into the chart file,
// titled with the input's name and the time span.
std::string gnuplot_script(const ChartData& data, ChartFormat format, const std::string& input);
