/*
 * Renders a PromState as Prometheus exposition text. Each metric gets its HELP and TYPE lines,
 * followed by one sample labelled with the escaped host. The record gauges are only written when a
 * latest record exists.
 */
#include "logtool/feed/prom_text.h"

#include <cstdlib>

namespace {

// A label value with backslash, double quote and line feed escaped.
std::string label_value(const std::string& text) {
    // Each backslash or quote gets a backslash before it, and a line feed becomes backslash n, as
    // a quoted label value needs.
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// "23.5", "-0.5": tenths as a decimal, never through a binary fraction.
std::string tenths_text(int tenths) {
    // The sign is written apart because integer division drops it below one degree: -5 gives 5 /
    // 10 = 0 and 5 % 10 = 5, so "-0.5"; 235 gives "23.5".
    const int magnitude = std::abs(tenths);
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

struct Metric {
    const char* name;
    const char* type;
    const char* help;
};

constexpr Metric temperature{"picdem_temperature_celsius", "gauge",
                             "Temperature of the latest record in degrees Celsius."};
constexpr Metric light{"picdem_light", "gauge",
                       "Light value of the latest record; absent while the range is unknown."};
constexpr Metric saturated{"picdem_light_saturated", "gauge",
                           "1 when the latest light reading was saturated, else 0."};
constexpr Metric last_record{"picdem_last_record_timestamp_seconds", "gauge",
                             "Time of the latest record in seconds since the Unix epoch."};
constexpr Metric records{"picdem_records_total", "counter", "Records read from the log."};
constexpr Metric reconnections{"picdem_reconnections_total", "counter",
                               "Reconnections to the board that the log shows."};

} // namespace

std::string prom_text(const PromState& state) {
    // Ends in a space, so the value follows the label set directly.
    const std::string labels = "{host=\"" + label_value(state.host) + "\"} ";
    std::string text;
    const auto add = [&](const Metric& metric, const std::string& value) {
        text += std::string("# HELP ") + metric.name + " " + metric.help + "\n# TYPE " +
                metric.name + " " + metric.type + "\n" + metric.name + labels + value + "\n";
    };
    if (state.latest) {
        const Record& record = state.latest->record;
        add(temperature, tenths_text(record.temperature_tenths));
        if (record.light >= 0) {
            add(light, std::to_string(record.light));
        }
        add(saturated, record.saturated ? "1" : "0");
        // The UTC seconds, without the local offset.
        add(last_record, std::to_string(state.latest->time.utc));
    }
    // The counters appear even before the first record, starting from the state's totals.
    add(records, std::to_string(state.records_total));
    add(reconnections, std::to_string(state.reconnections_total));
    return text;
}
