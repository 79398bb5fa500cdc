#include "csv.h"

#include <array>
#include <cstdio>

std::string csv_header() {
    return "time,temperature_c,light,saturated\r\n";
}

std::string csv_row(const Record& record, const Instant& time) {
    std::array<char, 48> values{};
    std::snprintf(values.data(), values.size(), ",%d.%d,%d,%s\r\n", record.temperature_tenths / 10,
                  record.temperature_tenths % 10, static_cast<int>(record.light),
                  record.saturated ? "true" : "false");
    return iso8601(time) + values.data();
}
