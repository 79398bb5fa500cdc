// SPDX-License-Identifier: MIT
// The chaos test's InfluxDB and Prometheus sides, and the summary.
#include "tests/feeds/chaos_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unordered_map>

namespace {

// Rows are fetched a few hours of records at a time, to keep answers small.
constexpr std::int64_t query_span = 10000;

// The column of that name in a series.
std::size_t column(const nlohmann::json& series, const std::string& name) {
    // Searches the series' column names in order and returns the first match; a name that is
    // absent throws instead, so every later row[...] lookup in check_points uses a column that
    // exists.
    const auto& columns = series.at("columns");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == name) {
            return i;
        }
    }
    throw std::runtime_error("InfluxDB shows no column " + name);
}

// Compact JSON of one row, as it goes into the findings messages.
std::string row_text(const nlohmann::json& row) {
    return row.dump();
}

} // namespace

// Indexes the records by their UTC second, queries InfluxDB window by window and sorts each row
// into unknown (no record at that instant) or wrong (host, light, saturation or temperature
// differ). A second pass then sets missing (held but never shown) against got_though_lost (shown
// though no file holds it). With no records it returns before any query, leaving findings
// untouched.
void check_points(const ChaosRig& rig, const std::vector<TruthRecord>& truth, const HeldLog& held,
                  ChaosFindings& findings) {
    if (truth.empty()) {
        return;
    }
    // Keyed by UTC second; emplace keeps the first record if two share a second.
    std::unordered_map<std::int64_t, const TruthRecord*> written;
    for (const TruthRecord& record : truth) {
        written.emplace(record.utc, &record);
    }
    std::unordered_map<std::int64_t, bool> shown;
    long rows_seen = 0;
    // Half-open windows of query_span seconds, so no row is counted twice. From 1798759800 the
    // first covers [1798759800, 1798769800) and the next starts at 1798769800; the <= test makes
    // sure the window holding the last record is queried.
    for (std::int64_t from = truth.front().utc; from <= truth.back().utc; from += query_span) {
        const std::string statement = "SELECT * FROM picdem WHERE time >= " + std::to_string(from) +
                                      "s AND time < " + std::to_string(from + query_span) + "s";
        const nlohmann::json result = rig.influx.query(statement, "picdem").at("results").at(0);
        // A partial answer would make present points look missing, so the check stops rather than
        // report them.
        if (result.value("partial", false)) {
            throw std::runtime_error("InfluxDB cut its answer short: " + statement);
        }
        // A window with no points comes back without a series.
        if (!result.contains("series")) {
            continue;
        }
        const nlohmann::json& series = result["series"][0];
        // Indices are looked up again for each window, so the order of columns in an answer does
        // not matter.
        const std::size_t time = column(series, "time");
        const std::size_t host = column(series, "host");
        const std::size_t light = column(series, "light");
        const std::size_t saturated = column(series, "saturated");
        const std::size_t temperature = column(series, "temperature_c");
        for (const nlohmann::json& row : series.at("values")) {
            ++rows_seen;
            const auto utc = row[time].get<std::int64_t>();
            const auto record = written.find(utc);
            if (record == written.end()) {
                findings.influx.unknown.push_back(row_text(row));
                continue;
            }
            shown[utc] = true;
            const TruthRecord& r = *record->second;
            // A record's light below zero stands for an unknown range, which must arrive as null;
            // any other light must match as an integer.
            const bool light_right = r.light < 0 ? row[light].is_null()
                                                 : row[light] == static_cast<std::int64_t>(r.light);
            if (row[host] != chaos_host || !light_right || row[saturated] != r.saturated ||
                std::lround(row[temperature].get<double>() * 10) != r.tenths()) {
                findings.influx.wrong.push_back(row_text(row) + ", then " + r.line());
            }
        }
    }
    for (const TruthRecord& record : truth) {
        const bool is_held = held.records.contains(record.utc);
        if (!shown.contains(record.utc) && is_held) {
            findings.influx.missing.push_back(record.line() + " written at " +
                                              moment(truth.front().written, record.written));
        }
        // Counts records that InfluxDB shows although no file holds them.
        findings.influx.got_though_lost += shown.contains(record.utc) && !is_held ? 1 : 0;
    }
    // rows_seen counts every row inside the windows, unknown ones included. If InfluxDB holds 1000
    // distinct points and 998 were seen, 2 lie outside them.
    if (const long outside = rig.influx_distinct() - rows_seen; outside != 0) {
        findings.influx.unknown.push_back(std::to_string(outside) +
                                          " points outside the instants written");
    }
    // Points taken in between two samples beyond the new distinct ones were
    // written again; put down to the fault that began the interval.
    const std::vector<InfluxSample>& samples = rig.influx_samples;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Between two samples, writes beyond the new distinct points are repeats. If written rose
        // by 120 and distinct by 100, the 20 are charged to the fault of the earlier sample; a
        // negative difference counts as 0.
        const long again = (samples[i].written - samples[i - 1].written) -
                           (samples[i].distinct - samples[i - 1].distinct);
        findings.influx_extra[fault_name(samples[i - 1].after)] += std::max(again, 0L);
    }
}

// Fills one findings object step by step. Records no file holds are lost to the rotation window,
// and a count above 1 means held twice. The state, point and Prometheus checks then run in that
// order, each adding to the same object.
ChaosFindings collect_findings(const ChaosRig& rig, const std::vector<TruthRecord>& truth,
                               const HeldLog& held, long reconnections_written) {
    ChaosFindings findings;
    findings.written = truth.size();
    findings.held = held.records.size();
    for (const TruthRecord& record : truth) {
        const auto found = held.records.find(record.utc);
        if (found == held.records.end()) {
            findings.lost_by_window.push_back(record.line());
        } else if (found->second > 1) {
            findings.held_twice.push_back(record.line());
        }
    }
    findings.reconnections_written = reconnections_written;
    findings.reconnections_held = held.reconnections;
    for (const FaultEvent& event : rig.events) {
        ++findings.faults[fault_name(event.kind)];
    }
    check_states(rig.subscriber->arrivals(), truth, held, rig.events, findings);
    check_points(rig, truth, held, findings);
    read_prometheus(read_file(rig.prom_file), findings);
    return findings;
}

// Takes only lines where the metric name is followed directly by the chaos host's label and a
// space, and parses the rest as the value. For example, picdem_records_total{host="…"} 42 gives
// 42. A metric that never appears keeps its -1, and a later matching line overwrites an earlier
// one.
void read_prometheus(const std::string& text, ChaosFindings& findings) {
    const std::string label = "{host=\"" + chaos_host + "\"} ";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto value = [&](const std::string& name, long& into) {
            if (line.starts_with(name + label)) {
                into = std::stol(line.substr(name.size() + label.size()));
            }
        };
        value("picdem_records_total", findings.prom_records);
        value("picdem_reconnections_total", findings.prom_reconnections);
        value("picdem_last_record_timestamp_seconds", findings.prom_last);
    }
}

// Seconds with two decimals, for example 1.5 s later gives "1.50 s". The result is negative when
// at comes before origin.
std::string moment(ChaosClock::time_point origin, ChaosClock::time_point at) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.2f s",
                  std::chrono::duration<double>(at - origin).count());
    return text.data();
}

// The events are taken by copy, so sorting them by start leaves the caller's list in its order.
// Each line begins with a newline and four spaces, so the text can follow a message directly.
std::string timeline(std::vector<FaultEvent> events, ChaosClock::time_point origin) {
    std::sort(events.begin(), events.end(),
              [](const FaultEvent& a, const FaultEvent& b) { return a.begin < b.begin; });
    std::string text;
    for (const FaultEvent& event : events) {
        text += "\n    " + moment(origin, event.begin) + " to " + moment(origin, event.end) + ": " +
                fault_name(event.kind);
    }
    return text;
}

// With 7 items and a count of 5 it gives five lines, then "... and 2 more". An empty list gives an
// empty string.
std::string first_few(const std::vector<std::string>& items, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < count; ++i) {
        text += "\n    " + items[i];
    }
    if (items.size() > count) {
        text += "\n    ... and " + std::to_string(items.size() - count) + " more";
    }
    return text;
}

// Lists are reduced to their sizes, while the maps go in whole as JSON objects.
nlohmann::json findings_json(const ChaosFindings& f) {
    const auto sink = [](const SinkFindings& s) {
        return nlohmann::json{{"missing", s.missing.size()},
                              {"wrong", s.wrong.size()},
                              {"unknown", s.unknown.size()},
                              {"got_though_lost", s.got_though_lost}};
    };
    return {{"written", f.written},
            {"held", f.held},
            {"lost_by_window", f.lost_by_window.size()},
            {"held_twice", f.held_twice.size()},
            {"influxdb", sink(f.influx)},
            {"mqtt", sink(f.mqtt)},
            {"mqtt_duplicates", f.mqtt_duplicates},
            {"influxdb_extra_writes", f.influx_extra},
            {"faults", f.faults},
            {"prometheus_records_total", f.prom_records},
            {"prometheus_reconnections_total", f.prom_reconnections},
            {"reconnections_written", f.reconnections_written},
            {"reconnections_held", f.reconnections_held},
            {"worst_mqtt_delay_while_influxd_stopped_s", f.worst_delay_influx_stopped},
            {"mqtt_delays_measured", f.delays_measured}};
}
