// SPDX-License-Identifier: MIT
#include "logtool/formats/line_protocol.h"

#include <charconv>

namespace {

template <typename Number> void append_number(std::string& out, Number value) {
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(std::begin(digits), result.ptr);
}

// Tag values escape commas, blanks and equals signs; a line end cannot be
// escaped at all, and an empty value is not allowed. Nor can a backslash be
// escaped for InfluxDB 1.x, which takes one before a blank or at the end as
// an escape and refuses the whole batch: it becomes '_' as a line end does.
void append_host_tag(std::string& out, const std::string& host) {
    if (host.empty()) {
        return;
    }
    out += ",host=";
    for (const char c : host) {
        if (c == ',' || c == ' ' || c == '=') {
            out += '\\';
        }
        out += (c == '\n' || c == '\r' || c == '\\') ? '_' : c;
    }
}

void append_tenths(std::string& out, int tenths) {
    if (tenths < 0) {
        out += '-';
        tenths = -tenths;
    }
    append_number(out, tenths / 10);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
}

} // namespace

void append_point(std::string& out, const LogEntry& item) {
    if (item.kind != EntryKind::record) {
        return;
    }
    out += "picdem";
    append_host_tag(out, item.host);
    out += " temperature_c=";
    append_tenths(out, item.record.temperature_tenths);
    if (item.record.light >= 0) {
        out += ",light=";
        append_number(out, item.record.light);
        out += 'i';
    }
    out += item.record.saturated ? ",saturated=true " : ",saturated=false ";
    append_number(out, item.time.utc);
    out += '\n';
}
