// SPDX-License-Identifier: MIT
// /api/series: the rows of a stretch, its time axis as plot draws it, and
// the local UTC offsets in it.
#include "logtool/serve/api.h"
#include "logtool/serve/series.h"
#include "logtool/time/local_calendar.h"
#include "logtool/time/time_ticks.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// As many ticks as plot puts on its chart, 13, at the most; fewer on a
// narrower panel (a phone's), one per 90 of its points, as wide as a label
// like "16.12.2026".
int most_ticks(int points) {
    constexpr int pixels_per_tick = 90;
    return std::clamp(points / pixels_per_tick, 2, 13);
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

Json tenths_json(double tenths) {
    return std::round(tenths) / 10.0;
}

Json row_json(const SeriesRow& row) {
    if (row.records == 0) {
        return Json::array({row.t_ms, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0});
    }
    const auto light = [](std::int32_t value) { return value < 0 ? Json() : Json(value); };
    return Json::array({row.t_ms, tenths_json(row.coldest), tenths_json(row.mean_tenths),
                        tenths_json(row.warmest), light(row.darkest), light(row.brightest),
                        row.saturated, row.records});
}

// The offset at from and at each change up to to, looked for over 68 years
// at most.
Json offsets_json(std::int64_t from, std::int64_t to) {
    constexpr std::int64_t longest_scan = 100000LL * 21600;
    Json offsets = Json::array({Json::array({from * 1000, local_offset(from)})});
    const std::vector<std::int64_t> changes =
        offset_changes(from, std::min(to, from + longest_scan));
    std::ranges::transform(changes, std::back_inserter(offsets), [](std::int64_t change) {
        return Json::array({change * 1000, local_offset(change)});
    });
    return offsets;
}

Json ticks_json(std::int64_t from, std::int64_t to, int points) {
    const std::vector<TimeTick> ticks = time_ticks(from, to, most_ticks(points));
    Json list = Json::array();
    std::ranges::transform(ticks, std::back_inserter(list), [](const TimeTick& tick) {
        return Json{{"t", tick.utc * 1000}, {"label", tick.label}};
    });
    return list;
}

} // namespace

ApiAnswer series_answer(const History& history, LogFilesIndex& files,
                        std::span<const Parameter> parameters) {
    std::string problem;
    const auto request = range_request(parameters, true, problem);
    if (!request) {
        return {400, error_body(problem)};
    }
    // Without from or to, the first or the last record, so that the range
    // never turns round; without a record, the one given, if any.
    std::optional<std::int64_t> from_ms = request->from_ms;
    std::optional<std::int64_t> to_ms = request->to_ms;
    {
        const std::shared_lock lock(history.mutex);
        if (history.latest()) {
            const std::int64_t first = history.first_utc() * 1000;
            from_ms = from_ms.value_or(to_ms ? std::min(first, *to_ms) : first);
            to_ms = to_ms.value_or(std::max(history.last_utc() * 1000, *from_ms));
        }
    }
    from_ms = from_ms ? from_ms : to_ms;
    to_ms = to_ms ? to_ms : from_ms;
    Json answer = Json::object();
    answer["from"] = from_ms ? Json(*from_ms) : Json();
    answer["to"] = to_ms ? Json(*to_ms) : Json();
    Series series;
    if (from_ms) {
        series = make_series(history, files, *from_ms, *to_ms, request->points);
    }
    answer["step_ms"] = series.step_ms;
    answer["raw"] = series.raw;
    answer["columns"] = {"t",         "temp_min",  "temp_mean", "temp_max",
                         "light_min", "light_max", "saturated", "records"};
    Json rows = Json::array();
    std::ranges::transform(series.rows, std::back_inserter(rows), row_json);
    answer["rows"] = std::move(rows);
    answer["reconnections"] = series.reconnections_ms;
    if (from_ms) {
        const std::int64_t from = floor_div(*from_ms, 1000);
        const std::int64_t to = floor_div(*to_ms, 1000);
        answer["ticks"] = ticks_json(from, to, request->points);
        answer["axis_label"] = time_axis_label(from, to);
        answer["offsets"] = offsets_json(from, to);
    } else {
        answer["ticks"] = Json::array();
        answer["axis_label"] = nullptr;
        answer["offsets"] = Json::array();
    }
    return {200, answer.dump()};
}
