// SPDX-License-Identifier: MIT
#include "logtool/summary/summary.h"

#include "logtool/formats/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// The order of these columns is the order of the CSV columns and of the wide table; column_count
// stays last because it sizes Row and Header.
enum Column {
    date,
    records,
    first,
    last,
    temperature_min,
    temperature_mean,
    temperature_max,
    light_min,
    light_max,
    saturated,
    reconnections,
    without_records,
    column_count
};

using Row = std::array<std::string, column_count>;
using Header = std::array<const char*, column_count>;

constexpr Header table_header = {"date",        "records",      "first",         "last",
                                 "min \u00b0C", "mean \u00b0C", "max \u00b0C",   "min light",
                                 "max light",   "saturated",    "reconnections", "gaps h:mm"};
// The CSV gives the gap column in plain seconds, since Style::machines makes duration write the
// number unformatted.
constexpr Header csv_header = {"date",
                               "records",
                               "first",
                               "last",
                               "temperature_min_c",
                               "temperature_mean_c",
                               "temperature_max_c",
                               "light_min",
                               "light_max",
                               "saturated",
                               "reconnections",
                               "seconds_without_records"};

// What fits 80 columns: the temperatures, the brightest light and how whole
// the day's records are. The rest is in the wide table and the CSV.
constexpr std::array<Column, 9> narrow = {
    date,      records,        first, last, temperature_min, temperature_mean, temperature_max,
    light_max, without_records};

std::string number(std::int64_t value) {
    std::string text;
    append_number(text, value);
    return text;
}

std::string tenths(int value) {
    std::string text;
    append_tenths(text, value);
    return text;
}

// An unknown light value gives an empty cell, in the table and in the CSV alike.
std::string light(const std::optional<std::int32_t>& value) {
    return value ? number(*value) : "";
}

// narrow and wide serve the table, machines the CSV.
enum class Style { narrow, wide, machines };

// "09:05" or "09:05:07", or for machines the ISO 8601 time with its offset.
std::string time_of(const std::optional<Instant>& instant, Style style) {
    // A day without records has no first or last instant, so its cell stays empty.
    if (!instant) {
        return "";
    }
    const std::string text = iso8601(*instant);
    // iso8601 writes "2026-03-29T03:00:00+02:00", so for a four-digit year the clock starts at
    // offset 11: 5 characters give "03:00" and 8 give "03:00:00".
    return style == Style::machines ? text : text.substr(11, style == Style::wide ? 8 : 5);
}

// "1:40" to the nearest minute, or "1:39:59".
std::string duration(std::int64_t seconds, Style style) {
    if (style == Style::machines) {
        return number(seconds);
    }
    std::array<char, 32> text{};
    if (style == Style::wide) {
        // The wide form truncates instead: 5999 s is 1 hour, 39 minutes and 59 seconds, "1:39:59".
        std::snprintf(
            text.data(), text.size(), "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        // Adding 30 seconds before dividing rounds to the nearest minute: 5999 s gives 6029 / 60 =
        // 100 minutes, "1:40", while 29 s gives "0:00".
        const std::int64_t minutes = (seconds + 30) / 60;
        std::snprintf(text.data(), text.size(), "%lld:%02lld", static_cast<long long>(minutes / 60),
                      static_cast<long long>(minutes % 60));
    }
    return text.data();
}

// Every column is filled whatever the style; summary_table then picks the columns it shows.
Row row_of(const SummaryRow& each, Style style) {
    const DaySummary& day = each.day;
    Row row;
    // A run of days shows its first and last day joined by a slash, such as
    // "2026-03-01/2026-03-04"; only the CSV prints it, since the table replaces a run's row with
    // run_line.
    row[date] = day_text(each.from) + (each.to > each.from ? "/" + day_text(each.to) : "");
    row[records] = number(day.records);
    row[first] = time_of(day.first, style);
    row[last] = time_of(day.last, style);
    // The temperature cells stay empty without records, because the coldest and warmest values
    // then hold only their defaults and the mean would divide by zero.
    if (day.records > 0) {
        row[temperature_min] = tenths(day.coldest_tenths);
        // The mean in tenths is rounded half away from zero: a sum of 455 tenths over 2 records is
        // 227.5, which becomes 228.
        row[temperature_mean] = tenths(static_cast<int>(
            std::llround(static_cast<double>(day.tenths_sum) / static_cast<double>(day.records))));
        row[temperature_max] = tenths(day.warmest_tenths);
    }
    row[light_min] = light(day.darkest);
    row[light_max] = light(day.brightest);
    row[saturated] = number(day.saturated);
    row[reconnections] = number(day.reconnections);
    row[without_records] = duration(day.seconds_without_records, style);
    return row;
}

// The columns that a text takes on a terminal: UTF-8 continuation bytes take
// none.
std::size_t display_width(const std::string& text) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes are counted. "min
    // °C" is 7 bytes but 6 columns, on the assumption that each character takes one column.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A run of days without records, in words, since its row would be empty.
std::string run_line(const SummaryRow& run) {
    // The count includes both ends: a run from day 3 to day 5 is 3 days.
    return "no records from " + day_text(run.from) + " to " + day_text(run.to) + " (" +
           number(run.to - run.from + 1) + " days)\n";
}

} // namespace

std::string summary_table(const Summary& summary, bool wide) {
    std::vector<Column> columns(narrow.begin(), narrow.end());
    if (wide) {
        columns.clear();
        for (int i = 0; i < column_count; ++i) {
            columns.push_back(static_cast<Column>(i));
        }
    }
    const std::vector<SummaryRow> days = summary_rows(summary);
    // Row 0 is the header, so the row rows[r] belongs to days[r - 1].
    std::vector<Row> rows(1);
    std::copy(table_header.begin(), table_header.end(), rows.front().begin());
    // The wide table writes durations to the second, so its header says so.
    rows.front()[without_records] = wide ? "gaps h:mm:ss" : table_header[without_records];
    std::transform(
        days.begin(), days.end(), std::back_inserter(rows),
        [wide](const SummaryRow& day) { return row_of(day, wide ? Style::wide : Style::narrow); });
    std::array<std::size_t, column_count> widths{};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const Column column : columns) {
            // Run rows do not count towards the widths: they print as a sentence, and their longer
            // "from/to" date would otherwise widen the date column.
            if (r == 0 || days[r - 1].from == days[r - 1].to) {
                widths[column] = std::max(widths[column], display_width(rows[r][column]));
            }
        }
    }
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0 && days[r - 1].to > days[r - 1].from) {
            text += run_line(days[r - 1]);
            continue;
        }
        // The date on the left, everything else aligned on the right.
        const Row& row = rows[r];
        // The date column is always among the columns and its width is the maximum over these same
        // rows, so the subtraction cannot go below zero.
        std::string line = row[date] + std::string(widths[date] - display_width(row[date]), ' ');
        for (const Column column : columns) {
            if (column != date) {
                // Each right-aligned column is preceded by two spaces of separation.
                line +=
                    std::string(widths[column] - display_width(row[column]) + 2, ' ') + row[column];
            }
        }
        text += line + "\n";
    }
    return text;
}

// The CSV carries every column, and a run of days is a single "from/to" row. Cells are written as
// they stand, without quotes.
std::string summary_csv(const Summary& summary) {
    std::string text;
    for (std::size_t i = 0; i < column_count; ++i) {
        text += (i == 0 ? "" : ",") + std::string(csv_header[i]);
    }
    text += "\r\n";
    for (const SummaryRow& day : summary_rows(summary)) {
        const Row row = row_of(day, Style::machines);
        for (std::size_t i = 0; i < column_count; ++i) {
            text += (i == 0 ? "" : ",") + row[i];
        }
        text += "\r\n";
    }
    return text;
}
