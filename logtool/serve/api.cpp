// SPDX-License-Identifier: MIT
// The latest record, the daily summary and the errors.
#include "logtool/serve/api.h"

#include "logtool/time/local_calendar.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Rounds to whole tenths first: a mean of 123.46 tenths becomes 123, then 12.3.
double tenths_value(double tenths) {
    return std::round(tenths) / 10.0;
}

// Negative light, such as the -1 of an unknown range, becomes JSON null.
Json light_value(std::int32_t light) {
    return light < 0 ? Json() : Json(light);
}

// "2026-12-17 18:04:05", the log's local time.
std::string local_text(const Instant& instant) {
    // Keeps the date and time and replaces the separator at index 10 with a space.
    std::string text = iso8601(instant).substr(0, 19);
    text[10] = ' ';
    return text;
}

std::string clock_of(const std::optional<Instant>& instant) {
    // Characters 11 to 18, the hour:minute:second; empty text when there is no instant.
    return instant ? iso8601(*instant).substr(11, 8) : "";
}

Json summary_row(const SummaryRow& row) {
    const DaySummary& day = row.day;
    // Without records, every figure that comes from records is null. Darkest and brightest are
    // null on their own when absent.
    const bool any = day.records > 0;
    Json object = Json::object();
    object["from"] = day_text(row.from);
    object["to"] = day_text(row.to);
    object["records"] = day.records;
    object["first"] = any ? Json(clock_of(day.first)) : Json();
    object["last"] = any ? Json(clock_of(day.last)) : Json();
    object["coldest"] = any ? Json(day.coldest_tenths / 10.0) : Json();
    object["warmest"] = any ? Json(day.warmest_tenths / 10.0) : Json();
    // Mean of the day's tenths over its records, rounded by tenths_value.
    object["mean"] = any ? Json(tenths_value(static_cast<double>(day.tenths_sum) /
                                             static_cast<double>(day.records)))
                         : Json();
    object["darkest"] = day.darkest ? Json(*day.darkest) : Json();
    object["brightest"] = day.brightest ? Json(*day.brightest) : Json();
    object["saturated"] = day.saturated;
    object["reconnections"] = day.reconnections;
    object["without_records_s"] = day.seconds_without_records;
    return object;
}

} // namespace

std::string error_body(std::string_view message) {
    return Json{{"error", message}}.dump();
}

// An empty history gives every key as null, so the answer has the same keys either way.
std::string latest_body(const History& history) {
    Json object = Json::object();
    const std::optional<LogEntry>& latest = history.latest();
    if (!latest) {
        for (const char* name : {"utc", "time_text", "age_s", "host", "temperature", "light",
                                 "saturated", "first_utc", "last_utc", "interval_s"}) {
            object[name] = nullptr;
        }
        return object.dump();
    }
    using namespace std::chrono;
    const auto now_ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::int64_t utc_ms = latest->time.utc * 1000;
    object["utc"] = utc_ms;
    object["time_text"] = local_text(latest->time);
    // Rounded to tenths of a second: an age of 12345 ms gives 123.45, then 123, then 12.3.
    object["age_s"] = std::round(static_cast<double>(now_ms - utc_ms) / 100.0) / 10.0;
    object["host"] = latest->host.empty() ? Json() : Json(latest->host);
    object["temperature"] = latest->record.temperature_tenths / 10.0;
    object["light"] = light_value(latest->record.light);
    object["saturated"] = latest->record.saturated;
    // Seconds from the history, sent as milliseconds like utc.
    object["first_utc"] = history.first_utc() * 1000;
    object["last_utc"] = history.last_utc() * 1000;
    const auto interval = history.interval();
    object["interval_s"] = interval ? Json(*interval) : Json();
    return object.dump();
}

ApiAnswer latest_answer(const History& history) {
    // A shared lock, so readers can run together while writers wait.
    const std::shared_lock lock(history.mutex);
    return {200, latest_body(history)};
}

ApiAnswer summary_answer(const History& history, std::span<const Parameter> parameters) {
    std::string problem;
    const auto request = range_request(parameters, false, problem);
    if (!request) {
        return {400, error_body(problem)};
    }
    std::vector<SummaryRow> rows;
    {
        const std::shared_lock lock(history.mutex);
        rows = summary_rows(history.summary());
    }
    Json list = Json::array();
    for (const SummaryRow& row : rows) {
        // The days that touch the range: from the start of the first to the
        // start of the day after the last.
        const bool after_from =
            !request->from_ms || start_of_local_day(row.to + 1) * 1000 > *request->from_ms;
        const bool before_to =
            !request->to_ms || start_of_local_day(row.from) * 1000 <= *request->to_ms;
        if (after_from && before_to) {
            list.push_back(summary_row(row));
        }
    }
    return {200, Json{{"rows", std::move(list)}}.dump()};
}
