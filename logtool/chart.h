// The chart of a log: temperature and light over time in two panels that
// share the time axis, as gnuplot data and the gnuplot commands that draw it.
#pragma once

#include "logtool/log_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ChartFormat { png, svg };

// The PNG chart's size in pixels; the SVG one has the same proportions.
constexpr int chart_width = 1200;
constexpr int chart_height = 800;

// The format that the output file's name asks for: ".png" or ".svg".
std::optional<ChartFormat> chart_format(std::string_view output_path);

// The usual step between records: the median step, at least 1 second.
std::int64_t typical_interval(const std::vector<LogEntry>& entries);

// Whether the lines break between entries[i - 1] and entries[i]: after comment
// lines (the logger writes them at start-up and at each reconnection), where
// time goes back, and where the step is over three times the usual one.
bool breaks_before(const std::vector<LogEntry>& entries, std::size_t i, std::int64_t interval);

// The data files of a chart, and what the commands need to know of them.
// x counts the seconds of local time at the first record's UTC offset.
struct ChartData {
    std::string lines;     // "x temperature light", a blank line at every break
    std::string saturated; // "x light" of every saturated reading
    std::string lone;      // "x temperature light" of records between two breaks
    int utc_offset;
    std::int64_t first_x;
    std::int64_t last_x;
    int coldest_tenths;
    int warmest_tenths;
    std::int32_t brightest; // -1 when no light value is known
};

// The data of entries (at least one); an unknown light value is NaN.
ChartData chart_data(const std::vector<LogEntry>& entries);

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
