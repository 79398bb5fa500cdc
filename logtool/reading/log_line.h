// SPDX-License-Identifier: MIT
// One line of a logger's output: a record, a comment, or neither.
#pragma once

#include "logtool/time/calendar.h"

#include <cstdint>
#include <string>
#include <string_view>

struct Record {
    WallClock stamp;
    int temperature_tenths; // as logged, 0 to 5119: 23,5 °C is 235
    std::int32_t light;     // 0 to 7864200, or -1 where the range was unknown
    bool saturated;         // the flag "err"
};

enum class LineKind { record, comment, malformed };

// The comment line that names the logger's host, before the name.
constexpr std::string_view host_line_prefix = "# HOSTNAME: ";

struct LogLine {
    LineKind kind;
    Record record;            // for a record
    std::string_view problem; // for a malformed line: why it is not a record
};

// Takes apart one line, without its line end.
LogLine parse_log_line(std::string_view line);

// A line that starts with a digit, field by field: what parse_log_line falls
// back to where its one-pass reading of the common record does not take the
// line, and what that reading must agree with wherever it does.
LogLine parse_record_fields(std::string_view line);

// The temperature that a logged one stands for: the logger prints the
// sensor's signed reading unsigned, so 256,0 and more are below zero, 511,5
// is -0,5. The sensor's range ends far below 256 °C.
int below_zero_read(int logged_tenths);
