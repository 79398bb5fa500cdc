// SPDX-License-Identifier: MIT
#include "logtool/chart/chart.h"
#include "logtool/common/printable.h"
#include "logtool/time/time_ticks.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// A text as a single-quoted gnuplot string, in which '' stands for '.
std::string quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? "''" : std::string(1, c);
    }
    return result + "'";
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
                    ":4 with points pt 7 ps variable lc rgb '" + colour + "'" +
                    (lines.empty() ? titled : " notitle");
    }
    return elements;
}

std::string markers(const ChartData& data, const std::string& file) {
    constexpr std::array<const char*, 3> looks = {
        "pt 7 ps 0.5 lc rgb '#e8590c' title 'saturated (err)'",
        "pt 9 ps 1.2 lc rgb '#e8590c' title 'saturated (err), above the scale'",
        "pt 9 ps 1.2 lc rgb '#1f5fa8' title 'above the scale'"};
    std::string elements;
    for (std::size_t mark = 0; mark < looks.size(); ++mark) {
        if (data.has_mark.at(mark)) {
            elements += ", " + file + " using 1:($3 == " + std::to_string(mark) +
                        " ? $2 : NaN) with points " + looks.at(mark);
        }
    }
    return elements;
}

// "set xtics (...)": the ticks at their instants, labelled or not.
std::string xtics(const std::vector<TimeTick>& ticks, bool labelled) {
    std::string text = "set xtics (";
    for (const TimeTick& tick : ticks) {
        std::string label;
        for (const char c : labelled ? tick.label : "") {
            label += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        text += (&tick == ticks.data() ? "\"" : ", \"") + label + "\" " + std::to_string(tick.utc);
    }
    return text + ")\n";
}

// "[lo:hi]" with one decimal.
std::string range(double lo, double hi) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "[%.1f:%.1f]", lo, hi);
    return text.data();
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
    const std::string title = printable_text(input) + ", " +
                              date_clock_text(wall_clock(data.earliest), true) + " to " +
                              date_clock_text(wall_clock(data.latest), true);
    // A little room on every side, so that no reading lies on the frame.
    const std::int64_t span = data.last_x - data.first_x;
    const std::int64_t margin = span > 0 ? std::max<std::int64_t>(span / 100, 1) : 30;
    const std::int64_t from = data.first_x - margin;
    const std::int64_t to = data.last_x + margin;
    const std::vector<TimeTick> ticks = time_ticks(from, to, 13);
    const int spread = data.warmest_tenths - data.coldest_tenths;
    const double temperature_margin = std::max(spread / 20, 3) / 10.0;
    // No "set encoding": every text here is UTF-8, which both terminals take
    // as it is, while "set encoding utf8" makes gnuplot convert the degree
    // sign to the locale's character set and warn where the locale has none.
    // The SVG terminal takes a font's size in pixels, the PNG one in points:
    // 12.7 pixels draw the texts as wide as 10 points do.
    std::string script =
        format == ChartFormat::png
            ? "set terminal pngcairo size " + size + " noenhanced font 'DejaVu Sans,10'\n"
            : "set terminal svg size " + size +
                  " noenhanced font 'DejaVu Sans,12.7' background rgb 'white'\n";
    script += "set output " + quoted(chart_file(format)) + "\n";
    script += "set xrange [" + std::to_string(from) + ":" + std::to_string(to) + "]\n";
    // The legends above the panels, clear of the readings.
    script += "set grid\n"
              "set key at graph 1, graph 1 bottom right horizontal samplen 2\n"
              "set multiplot layout 2,1 margins 0.08,0.97,0.12,0.92 spacing 0,0.06 title " +
              quoted(title) + "\n";
    script += xtics(ticks, false) + "set ylabel 'temperature (\u00b0C)'\n";
    script += "set yrange " +
              range(data.coldest_tenths / 10.0 - temperature_margin,
                    data.warmest_tenths / 10.0 + temperature_margin) +
              "\n";
    script += "plot " + panel(lines, lone, "1:2", "#c0392b", "temperature") + "\n";
    // Below the labels' second lines.
    script += xtics(ticks, true) + "set xlabel " +
              quoted(time_axis_label(data.first_x, data.last_x)) + " offset 0,-1\n";
    script += "set ylabel 'light (raw count \u00d7 range factor)'\n";
    // Fixed, so that a few readings far above the rest do not flatten the
    // others; they are marked at the top.
    script += "set yrange [" + std::to_string(-data.light_room) + ":" +
              std::to_string(data.light_top) + "]\n";
    script += "plot " + panel(lines, lone, "1:3", "#1f5fa8", "light") +
              markers(data, quoted(saturated_file)) + "\nunset multiplot\n";
    return script;
}
