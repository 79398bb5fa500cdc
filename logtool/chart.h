// The chart of a log: temperature and light over time in two panels that
// share the time axis, as gnuplot data and the gnuplot commands that draw it.
#pragma once

#include "log_reader.h"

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

// The commands that draw the chart from the data files in the folder into
// the output file, titled with the input's name and the time span.
std::string gnuplot_script(const ChartData& data, ChartFormat format, const std::string& input,
                           const std::string& folder, const std::string& output_path);

// The names of the data files in that folder.
constexpr const char* lines_file = "lines.dat";
constexpr const char* saturated_file = "saturated.dat";
constexpr const char* lone_file = "lone.dat";
