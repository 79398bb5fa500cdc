/*
 * Turns parsed log entries into gnuplot input. chart_data uses x values equal to UTC seconds plus
 * the first entry's offset, and tracks the x and value extremes. It builds three texts: rows for
 * lines, rows for lone dots, and the saturated light points. gnuplot_script then writes a
 * two-panel script that reads those texts through the names lines_file, lone_file and
 * saturated_file and draws to chart_file(format). A line breaks after a comment, at a backward
 * step, or at a gap over three typical intervals. Within a stretch, the records that share one
 * pixel column are cut down to at most six rows. chart_data calls entries.front(), so entries must
 * not be empty.
 */
#include "logtool/chart.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace {

// The match ignores case, so "LOG.PNG" matches ".png".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - std::ptrdiff_t(suffix.size()),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// A text as a single-quoted gnuplot string, in which '' stands for '.
std::string quoted(std::string_view text) {
    // For example, it's becomes 'it''s'.
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? "''" : std::string(1, c);
    }
    return result + "'";
}

void append_number(std::string& out, std::int64_t value) {
    // 24 chars hold any int64 value, which needs at most 20 with its sign.
    std::array<char, 24> digits{};
    char* const end = std::to_chars(digits.begin(), digits.end(), value).ptr;
    out.append(digits.data(), end);
}

std::int64_t chart_x(const LogEntry& entry, int utc_offset) {
    // x is the local wall-clock time counted as if it were UTC. That way gmtime_r in date_text and
    // gnuplot's time axis both show local time with no zone conversion.
    return entry.time.utc + utc_offset;
}

// "27.03.2026 00:00:05" for a value of x.
std::string date_text(std::int64_t x) {
    const auto t = static_cast<std::time_t>(x);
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
    // When only lone dots exist, they carry the panel's title, so the key still names the panel.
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

// The records of one stretch of line that fall on one pixel column of the
// chart. Its first and last records and those of the extreme values draw the
// column as all of them would, so only these go to gnuplot.
struct Column {
    // Every field is an index into entries, not a value.
    std::size_t first;
    std::size_t last;
    std::size_t coldest;
    std::size_t warmest;
    std::size_t darkest;
    std::size_t brightest;
};

void add_to_column(Column& column, const std::vector<LogEntry>& entries, std::size_t i) {
    const Record& record = entries[i].record;
    const auto tenths = [&entries](std::size_t at) {
        return entries[at].record.temperature_tenths;
    };
    const auto light = [&entries](std::size_t at) { return entries[at].record.light; };
    // Before its first add, the column is reset to {i,i,i,i,i,i}, so each comparison starts from
    // the column's first record.
    column.last = i;
    column.coldest = record.temperature_tenths < tenths(column.coldest) ? i : column.coldest;
    column.warmest = record.temperature_tenths > tenths(column.warmest) ? i : column.warmest;
    // An unknown light value (-1) is no extreme.
    if (record.light >= 0 && (light(column.darkest) < 0 || record.light < light(column.darkest))) {
        column.darkest = i;
    }
    column.brightest = record.light > light(column.brightest) ? i : column.brightest;
}

void append_row(std::string& text, const LogEntry& entry, int utc_offset) {
    append_number(text, chart_x(entry, utc_offset));
    text += ' ';
    // The tenths are split into whole degrees and one decimal, so 215 becomes 21.5.
    append_number(text, entry.record.temperature_tenths / 10);
    text += '.';
    append_number(text, entry.record.temperature_tenths % 10);
    text += ' ';
    if (entry.record.light < 0) {
        // gnuplot skips NaN, so an unknown light value leaves a gap in the light line.
        text += "NaN";
    } else {
        append_number(text, entry.record.light);
    }
    text += '\n';
}

void append_column(std::string& text, const std::vector<LogEntry>& entries, const Column& column,
                   int utc_offset) {
    std::array<std::size_t, 6> rows = {column.first,   column.last,    column.coldest,
                                       column.warmest, column.darkest, column.brightest};
    // Sorting by index keeps the rows in time order, and unique drops records named by several
    // roles, so each one is written once.
    std::sort(rows.begin(), rows.end());
    std::for_each(rows.begin(), std::unique(rows.begin(), rows.end()),
                  [&](std::size_t row) { append_row(text, entries[row], utc_offset); });
}

} // namespace

std::optional<ChartFormat> chart_format(std::string_view output_path) {
    if (ends_with_ignoring_case(output_path, ".png")) {
        return ChartFormat::png;
    }
    if (ends_with_ignoring_case(output_path, ".svg")) {
        return ChartFormat::svg;
    }
    return std::nullopt;
}

std::int64_t typical_interval(const std::vector<LogEntry>& entries) {
    std::vector<std::int64_t> steps;
    steps.reserve(entries.size());
    for (std::size_t i = 1; i < entries.size(); ++i) {
        steps.push_back(entries[i].time.utc - entries[i - 1].time.utc);
    }
    if (steps.empty()) {
        // With fewer than two entries there is no step to measure.
        return 1;
    }
    // This takes the median step; for an even count it takes the upper middle. For example, steps
    // 5, 60, 5, 5 give 5. A zero or negative median becomes 1.
    const auto middle = steps.begin() + std::ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return std::max<std::int64_t>(*middle, 1);
}

bool breaks_before(const std::vector<LogEntry>& entries, std::size_t i, std::int64_t interval) {
    const std::int64_t step = entries[i].time.utc - entries[i - 1].time.utc;
    // For example, with an interval of 5, a step of 16 breaks the line and a step of 15 does not.
    return entries[i].after_comment || step < 0 || step > 3 * interval;
}

ChartData chart_data(const std::vector<LogEntry>& entries) {
    // The offset of the first entry is used for every entry, so a log that crosses a zone change
    // is drawn in one offset.
    const int utc_offset = entries.front().time.utc_offset;
    const std::int64_t interval = typical_interval(entries);
    ChartData data{{},
                   {},
                   {},
                   utc_offset,
                   chart_x(entries.front(), utc_offset),
                   chart_x(entries.front(), utc_offset),
                   entries.front().record.temperature_tenths,
                   entries.front().record.temperature_tenths,
                   -1};
    for (const LogEntry& entry : entries) {
        data.first_x = std::min(data.first_x, chart_x(entry, utc_offset));
        data.last_x = std::max(data.last_x, chart_x(entry, utc_offset));
        data.coldest_tenths = std::min(data.coldest_tenths, entry.record.temperature_tenths);
        data.warmest_tenths = std::max(data.warmest_tenths, entry.record.temperature_tenths);
        data.brightest = std::max(data.brightest, entry.record.light);
        if (entry.record.saturated) {
            append_number(data.saturated, chart_x(entry, utc_offset));
            data.saturated += ' ';
            append_number(data.saturated, entry.record.light);
            data.saturated += '\n';
        }
    }
    // A span of at least 1 avoids division by zero when all records share one time.
    const std::int64_t span = std::max<std::int64_t>(data.last_x - data.first_x, 1);
    const auto column_of = [&](std::size_t i) {
        // This maps x to a pixel column from 0 to chart_width. The latest record lands exactly on
        // chart_width, and a record halfway lands on chart_width / 2.
        return (chart_x(entries[i], utc_offset) - data.first_x) * chart_width / span;
    };
    Column column{};
    // Starting at true makes the first record begin a stretch.
    bool break_after = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool break_before = break_after;
        break_after = i + 1 == entries.size() || breaks_before(entries, i + 1, interval);
        // A record with a break on both sides has no neighbour to join, so it becomes a lone dot.
        if (break_before && break_after) {
            append_row(data.lone, entries[i], utc_offset);
            continue;
        }
        // A new column starts when a stretch begins or the pixel column changes. The old column is
        // flushed here only within the same stretch; at a break it was already flushed.
        if (break_before || column_of(i) != column_of(column.first)) {
            if (!break_before) {
                append_column(data.lines, entries, column, utc_offset);
            }
            column = {i, i, i, i, i, i};
        }
        add_to_column(column, entries, i);
        if (break_after) {
            append_column(data.lines, entries, column, utc_offset);
            // A blank line between stretches tells gnuplot to lift the pen, so no segment bridges
            // the gap.
            data.lines += '\n';
        }
    }
    return data;
}

std::string gnuplot_script(const ChartData& data, ChartFormat format, const std::string& input) {
    const std::string size = std::to_string(chart_width) + "," + std::to_string(chart_height);
    // A file with no point in it would only draw a warning.
    const bool has_lines = data.lines.find_first_not_of('\n') != std::string::npos;
    const std::string lines = has_lines ? quoted(lines_file) : "";
    const std::string lone = data.lone.empty() ? "" : quoted(lone_file);
    // A line break would end the gnuplot command that the title is part of.
    std::string title = input + ", " + date_text(data.first_x) + " to " + date_text(data.last_x);
    std::replace(title.begin(), title.end(), '\n', ' ');
    // gnuplot warns of an axis whose range is a single value.
    const std::int64_t margin = data.first_x == data.last_x ? 60 : 0;
    std::string script;
    // noenhanced makes characters such as '_' and '^' in the title print as typed.
    script += format == ChartFormat::png
                  ? "set terminal pngcairo size " + size + " noenhanced font 'DejaVu Sans,10'\n"
                  : "set terminal svg size " + size +
                        " noenhanced font 'DejaVu Sans,10' background rgb 'white'\n";
    script += "set output " + quoted(chart_file(format)) + "\n";
    script += "set encoding utf8\n"
              "set xdata time\n"
              "set timefmt '%s'\n";
    script += "set xrange ['" + std::to_string(data.first_x - margin) + "':'" +
              std::to_string(data.last_x + margin) + "']\n";
    script += "set grid\n"
              "set key top right opaque\n"
              "set multiplot layout 2,1 margins 0.08,0.97,0.09,0.93 spacing 0,0.04 title " +
              quoted(title) + "\n";
    // The top panel has no x tick labels, because the two panels share one time axis.
    script += "set format x ''\n"
              "set ylabel 'temperature (\u00b0C)'\n";
    if (data.coldest_tenths == data.warmest_tenths) {
        // A flat temperature gets half a degree on each side. For example, 215 tenths gives the
        // range 21.0 to 22.0.
        script += "set yrange [" + std::to_string(data.coldest_tenths / 10.0 - 0.5) + ":" +
                  std::to_string(data.warmest_tenths / 10.0 + 0.5) + "]\n";
    }
    script += "plot " + panel(lines, lone, "1:2", "#c0392b", "temperature") + "\n";
    // A span over three hours gets ticks in two lines, day.month. over hour:minute. A shorter span
    // gets hour:minute:second.
    script += data.last_x - data.first_x > 3 * std::int64_t{3600}
                  ? "set format x \"%d.%m.\\n%H:%M\"\n"
                  : "set format x '%H:%M:%S'\n";
    script += "set xlabel 'time (UTC" + utc_offset_text(data.utc_offset) +
              ")'\n"
              "set ylabel 'light'\n";
    // Without a light value above 0 gnuplot would warn of the range or find
    // none at all.
    script += data.brightest > 0 ? "set yrange [0:*]\n" : "set yrange [0:1]\n";
    script += "plot " + panel(lines, lone, "1:3", "#1f5fa8", "light");
    if (!data.saturated.empty()) {
        // The saturated readings are drawn over the light panel as orange dots at their light
        // values.
        script += ", " + quoted(saturated_file) +
                  " using 1:2 with points pt 7 ps 0.5 lc rgb '#e8590c' title 'saturated (err)'";
    }
    script += "\nunset multiplot\n";
    return script;
}
