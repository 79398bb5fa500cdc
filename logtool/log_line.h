// One line of a logger's output: a record, a comment, or neither.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A local date and time as the logger wrote it, with no time zone.
struct WallClock {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

struct Record {
    WallClock stamp;
    int temperature_tenths; // 0 to 5119: 23,5 °C is 235
    std::int32_t light;     // 0 to 7864200, or -1 where the range was unknown
    bool saturated;         // the flag "err"
};

enum class LineKind { record, comment, malformed };

struct LogLine {
    LineKind kind;
    Record record;            // for a record
    std::string_view problem; // for a malformed line: why it is not a record
};

// Takes apart one line, without its line end.
LogLine parse_log_line(std::string_view line);

// The line as it may be quoted in a message: at most about 60 bytes, bytes
// other than printable ASCII and the degree sign written as \xHH.
std::string quote_excerpt(std::string_view line);
