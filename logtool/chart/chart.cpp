// SPDX-License-Identifier: MIT
#include "logtool/chart/chart.h"

#include "logtool/formats/number_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(),
                      text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

void append_row(std::string& text, const ChartPoint& point, std::string_view size) {
    append_number(text, point.x);
    text += ' ';
    append_tenths(text, point.tenths);
    text += ' ';
    if (point.light < 0) {
        text += "NaN";
    } else {
        append_number(text, point.light);
    }
    text += size;
    text += '\n';
}

// The readings of a piece that draw it as all of its readings would; a dot's
// size after them for the dots.
void append_piece(std::string& text, const Piece& piece, std::string_view size = "") {
    std::vector<ChartPoint> rows = {piece.first, piece.last, piece.coldest, piece.warmest};
    for (const auto& point : {piece.darkest, piece.brightest, piece.unknown_light}) {
        if (point) {
            rows.push_back(*point);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const ChartPoint& row : rows) {
        append_row(text, row, size);
    }
}

// The top of the light scale: the brightest reading, unless that is far
// above the ordinary (not saturated) ones, as with a few saturated readings
// of the range of factor 120 among ordinary ones. Then it is the brightest
// ordinary reading, or the 99th percentile of the columns' brightest where a
// few columns outshine the rest by far, so that ordinary readings stay
// readable; the others are marked at the top.
std::int32_t light_scale_top(const std::vector<Piece>& columns) {
    std::vector<std::int32_t> ordinary;
    std::int32_t brightest = 0;
    for (const Piece& column : columns) {
        if (column.brightest_ordinary) {
            ordinary.push_back(*column.brightest_ordinary);
        }
        brightest = std::max(brightest, column.brightest ? column.brightest->light : 0);
    }
    if (ordinary.empty()) {
        return brightest;
    }
    constexpr std::int64_t far_above = 4;
    std::int64_t top = *std::max_element(ordinary.begin(), ordinary.end());
    const auto percentile =
        ordinary.begin() + static_cast<std::ptrdiff_t>(ordinary.size() * 99 / 100);
    std::nth_element(ordinary.begin(), percentile, ordinary.end());
    if (top > far_above * *percentile && *percentile > 0) {
        top = *percentile;
    }
    return brightest > far_above * top ? static_cast<std::int32_t>(top) : brightest;
}

void append_mark(ChartData& data, std::int64_t x, std::int32_t light, Mark mark) {
    append_number(data.saturated, x);
    data.saturated += ' ';
    append_number(data.saturated, light);
    data.saturated += ' ';
    append_number(data.saturated, static_cast<int>(mark));
    data.saturated += '\n';
    data.has_mark.at(static_cast<std::size_t>(mark)) = true;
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

ChartData chart_data(const ChartReduction& chart) {
    ChartData data{};
    data.earliest = chart.earliest;
    data.latest = chart.latest;
    data.first_x = chart.earliest.utc;
    data.last_x = chart.latest.utc;
    const std::int64_t span = std::max<std::int64_t>(data.last_x - data.first_x, 1);
    const std::vector<Piece> columns = regroup(chart.pieces, [&](const Piece& piece) {
        return (piece.first.x - data.first_x) * chart_width / span;
    });
    data.coldest_tenths = columns.front().coldest.tenths;
    data.warmest_tenths = columns.front().warmest.tenths;
    // A little room above and below, so that neither the brightest nor the
    // darkest line runs along the frame, and the marks above the scale sit on
    // the frame.
    const std::int32_t top = light_scale_top(columns);
    data.light_room = std::max(top / 20, 1);
    data.light_top = top + data.light_room;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Piece& column = columns[i];
        data.coldest_tenths = std::min(data.coldest_tenths, column.coldest.tenths);
        data.warmest_tenths = std::max(data.warmest_tenths, column.warmest.tenths);
        const bool break_after = i + 1 == columns.size() || columns[i + 1].break_before;
        if (column.scattered || (column.break_before && break_after && column.count == 1)) {
            // A record alone stands out, the readings of a broken-up column
            // are drawn smaller, as if a line.
            append_piece(data.lone, column, column.scattered ? " 0.5" : " 1.2");
        } else {
            append_piece(data.lines, column);
            data.lines += break_after ? "\n" : "";
        }
        const bool saturated_above = column.saturated && column.saturated->light > data.light_top;
        if (column.saturated) {
            append_mark(data, column.saturated->x,
                        saturated_above ? data.light_top : column.saturated->light,
                        saturated_above ? Mark::saturated_above : Mark::saturated);
        }
        if (!saturated_above && column.brightest && column.brightest->light > data.light_top) {
            append_mark(data, column.brightest->x, data.light_top, Mark::above);
        }
    }
    return data;
}
