// SPDX-License-Identifier: MIT
#include "logtool/summary/summary.h"

#include "logtool/formats/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t column_count = 12;
using Row = std::array<std::string, column_count>;
using Header = std::array<const char*, column_count>;

constexpr Header table_header = {"date",      "records",   "first",         "last",
                                 "min temp",  "mean temp", "max temp",      "min light",
                                 "max light", "saturated", "reconnections", "no records"};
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

std::string light(const std::optional<std::int32_t>& value) {
    return value ? number(*value) : "";
}

// "09:05:07", or for a machine the ISO 8601 time with its offset.
std::string time_of(const std::optional<Instant>& instant, bool for_machines) {
    if (!instant) {
        return "";
    }
    const std::string text = iso8601(*instant);
    return for_machines ? text : text.substr(11, 8);
}

std::string duration(std::int64_t seconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
    return text.data();
}

Row row_of(std::int64_t date, const DaySummary& day, bool for_machines) {
    Row row;
    row[0] = day_text(date);
    row[1] = number(day.records);
    row[2] = time_of(day.first, for_machines);
    row[3] = time_of(day.last, for_machines);
    if (day.records > 0) {
        row[4] = tenths(day.coldest_tenths);
        row[5] = tenths(static_cast<int>(
            std::llround(static_cast<double>(day.tenths_sum) / static_cast<double>(day.records))));
        row[6] = tenths(day.warmest_tenths);
    }
    row[7] = light(day.darkest);
    row[8] = light(day.brightest);
    row[9] = number(day.saturated);
    row[10] = number(day.reconnections);
    row[11] =
        for_machines ? number(day.seconds_without_records) : duration(day.seconds_without_records);
    return row;
}

std::vector<Row> rows_of(const Summary& summary, const Header& header, bool for_machines) {
    std::vector<Row> rows(1);
    std::copy(header.begin(), header.end(), rows.front().begin());
    for (const auto& [date, day] : summary.days) {
        rows.push_back(row_of(date, day, for_machines));
    }
    return rows;
}

} // namespace

std::string summary_table(const Summary& summary) {
    const std::vector<Row> rows = rows_of(summary, table_header, false);
    std::array<std::size_t, column_count> widths{};
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < column_count; ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    std::string text;
    for (const Row& row : rows) {
        // The date on the left, everything else aligned on the right.
        std::string line = row[0] + std::string(widths[0] - row[0].size(), ' ');
        for (std::size_t i = 1; i < column_count; ++i) {
            line += std::string(widths[i] - row[i].size() + 2, ' ') + row[i];
        }
        text += line + "\n";
    }
    return text;
}

std::string summary_csv(const Summary& summary) {
    std::string text;
    for (const Row& row : rows_of(summary, csv_header, true)) {
        for (std::size_t i = 0; i < column_count; ++i) {
            text += (i == 0 ? "" : ",") + row[i];
        }
        text += "\r\n";
    }
    return text;
}
