// SPDX-License-Identifier: MIT
#include "logtool/chart/chart.h"
#include "logtool/reading/printable.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace {

// A text as a single-quoted gnuplot string, in which '' stands for '.
std::string quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? "''" : std::string(1, c);
    }
    return result + "'";
}

// "27.03.2026 00:00:05": the local time of the instant.
std::string date_text(const Instant& instant) {
    const auto t = static_cast<std::time_t>(instant.utc + instant.utc_offset);
    std::tm broken_down{};
    gmtime_r(&t, &broken_down);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%d.%m.%Y %H:%M:%S", &broken_down);
    return text.data();
}

// The plot elements of one panel: the lines, and a dot for each lone record,
// since a line needs two points; the dots are titled only when alone.
std::string panel(const std::string& lines, const std::string& lone, const char* columns,
                  const char* colour, const char* title) {
    const std::string titled = std::string(" title '") + title + "'";
    std::string elements;
    if (!lines.empty()) {
        elements = lines + " using " + columns + " with lines lc rgb '" + colour + "'" + titled;
    }
    if (!lone.empty()) {
        elements += (elements.empty() ? "" : ", ") + lone + " using " + columns +
                    " with points pt 7 ps 0.4 lc rgb '" + colour + "'" +
                    (lines.empty() ? titled : " notitle");
    }
    return elements;
}

std::string markers(const ChartData& data, const std::string& file) {
    std::string elements;
    if (data.saturated_on_scale) {
        elements += ", " + file +
                    " using 1:($3 == 0 ? $2 : NaN) with points pt 7 ps 0.5 lc rgb '#e8590c' "
                    "title 'saturated (err)'";
    }
    if (data.above_scale) {
        elements += ", " + file +
                    " using 1:($3 == 1 ? $2 : NaN) with points pt 9 ps 1.2 lc rgb '#e8590c' "
                    "title 'above the scale'";
    }
    return elements;
}

} // namespace

std::string gnuplot_script(const ChartData& data, ChartFormat format, const std::string& input) {
    const std::string size = std::to_string(chart_width) + "," + std::to_string(chart_height);
    // A file with no point in it would only draw a warning.
    const bool has_lines = data.lines.find_first_not_of('\n') != std::string::npos;
    const std::string lines = has_lines ? quoted(lines_file) : "";
    const std::string lone = data.lone.empty() ? "" : quoted(lone_file);
    // A file name may hold any byte but '/' and NUL, and a control character
    // or broken UTF-8 would make the SVG ill-formed (and a line break would
    // end the gnuplot command).
    const std::string title =
        printable_text(input) + ", " + date_text(data.earliest) + " to " + date_text(data.latest);
    // gnuplot warns of an axis whose range is a single value.
    const std::int64_t margin = data.first_x == data.last_x ? 60 : 0;
    // No "set encoding": every text here is UTF-8, which both terminals take
    // as it is, while "set encoding utf8" makes gnuplot convert the degree
    // sign to the locale's character set and warn where the locale has none.
    std::string script =
        format == ChartFormat::png
            ? "set terminal pngcairo size " + size + " noenhanced font 'DejaVu Sans,10'\n"
            : "set terminal svg size " + size +
                  " noenhanced font 'DejaVu Sans,10' background rgb 'white'\n";
    script += "set output " + quoted(chart_file(format)) + "\n";
    script += "set xdata time\n"
              "set timefmt '%s'\n";
    script += "set xrange ['" + std::to_string(data.first_x - margin) + "':'" +
              std::to_string(data.last_x + margin) + "']\n";
    script += "set grid\n"
              "set key top right opaque\n"
              "set multiplot layout 2,1 margins 0.08,0.97,0.09,0.93 spacing 0,0.04 title " +
              quoted(title) + "\n";
    script += "set format x ''\n"
              "set ylabel 'temperature (\u00b0C)'\n";
    if (data.coldest_tenths == data.warmest_tenths) {
        script += "set yrange [" + std::to_string(data.coldest_tenths / 10.0 - 0.5) + ":" +
                  std::to_string(data.warmest_tenths / 10.0 + 0.5) + "]\n";
    }
    script += "plot " + panel(lines, lone, "1:2", "#c0392b", "temperature") + "\n";
    script += data.last_x - data.first_x > 3 * std::int64_t{3600}
                  ? "set format x \"%d.%m.\\n%H:%M\"\n"
                  : "set format x '%H:%M:%S'\n";
    script += "set xlabel 'time (UTC" + utc_offset_text(data.utc_offset) +
              ")'\n"
              "set ylabel 'light'\n";
    // Fixed, so that a few readings far above the rest do not flatten the
    // others; they are marked at the top.
    script += "set yrange [0:" + std::to_string(data.light_top) + "]\n";
    script += "plot " + panel(lines, lone, "1:3", "#1f5fa8", "light") +
              markers(data, quoted(saturated_file)) + "\nunset multiplot\n";
    return script;
}
