// SPDX-License-Identifier: MIT
#include "logtool/formats/prom_text.h"

#include <array>
#include <cstdlib>

namespace {

// A label value with backslash, double quote and line feed escaped.
std::string label_value(const std::string& text) {
    // Copies every byte except the three that the text format escapes, so a host name with a quote
    // or line feed cannot end the label early; other bytes, UTF-8 included, pass unchanged.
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
    // Works on the magnitude so that both parts come out unsigned and the sign is written once: -5
    // gives "-" + "0" + "." + "5", that is "-0.5", and 235 gives "23.5".
    const int magnitude = std::abs(tenths);
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

struct Metric {
    std::string_view name;
    std::string_view type;
    std::string_view help;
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

// The gauges that prom_record_gauges_of keeps from an earlier file; the two counters are not among
// them.
constexpr std::array record_gauges{temperature, light, saturated, last_record};

std::string family(const Metric& metric, const std::string& host, const std::string& value) {
    std::string text;
    for (const std::string_view piece :
         {std::string_view("# HELP "), metric.name, std::string_view(" "), metric.help,
          std::string_view("\n# TYPE "), metric.name, std::string_view(" "), metric.type,
          std::string_view("\n"), metric.name, std::string_view("{host=\"")}) {
        text += piece;
    }
    // Gives three lines, for host "a" and value "1": "# HELP name help", "# TYPE name type" and
    // name{host="a"} 1.
    return text + label_value(host) + "\"} " + value + "\n";
}

} // namespace

std::string prom_record_gauges(const LogEntry& record, const std::string& host) {
    std::string text = family(temperature, host, tenths_text(record.record.temperature_tenths));
    // A negative light marks an unknown range, and the whole family, HELP and TYPE lines included,
    // is then left out rather than given a value.
    if (record.record.light >= 0) {
        text += family(light, host, std::to_string(record.record.light));
    }
    return text + family(saturated, host, record.record.saturated ? "1" : "0") +
           family(last_record, host, std::to_string(record.time.utc));
}

std::string prom_counters(const LogEntry& item, const std::string& host) {
    return family(records, host, std::to_string(item.records_total)) +
           family(reconnections, host, std::to_string(item.reconnections_total));
}

std::string prom_record_gauges_of(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line feed is taken whole, and it still gets one when it is kept.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        for (const Metric& metric : record_gauges) {
            // "# HELP name …", "# TYPE name …" or "name{…} value".
            const std::string_view rest =
                line.starts_with("# ") ? line.substr(std::min<std::size_t>(7, line.size())) : line;
            // "# HELP " and "# TYPE " are both seven bytes, so rest starts at the metric name for
            // either. The check for a following space or brace keeps picdem_light from matching
            // picdem_light_saturated, whose next byte is an underscore.
            if (rest.starts_with(metric.name) && rest.size() > metric.name.size() &&
                (rest[metric.name.size()] == ' ' || rest[metric.name.size()] == '{')) {
                kept.append(line).append("\n");
            }
        }
    }
    // Lines of other metrics, and lines that match no metric, are dropped; kept lines stay in the
    // order of the text.
    return kept;
}
