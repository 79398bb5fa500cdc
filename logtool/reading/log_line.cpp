// SPDX-License-Identifier: MIT
#include "logtool/reading/log_line.h"

#include "logtool/reading/record_fast_path.h"

#include <algorithm>

namespace {

bool is_binary(std::string_view line) {
    return std::ranges::any_of(line, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab is allowed in a readable line; any other control byte, or DEL, marks the line as
        // binary.
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

LogLine malformed(std::string_view problem) {
    return {LineKind::malformed, {}, problem};
}

} // namespace

LogLine parse_log_line(std::string_view line) {
    if (line.empty()) {
        return malformed("empty line");
    }
    if (line[0] == '#') {
        return {LineKind::comment, {}, {}};
    }
    if (line[0] < '0' || line[0] > '9') {
        return malformed(is_binary(line) ? "binary data, neither a record nor a comment"
                                         : "neither a record nor a comment");
    }
    Record record{};
    // The one-pass reading takes common records; where it fails, the field-by-field parse decides,
    // and it also gives the problem of a malformed line.
    if (read_common_record(line, record)) {
        return {LineKind::record, record, {}};
    }
    return parse_record_fields(line);
}

int below_zero_read(int logged_tenths) {
    // The logged value is the sensor's signed count read as unsigned, and
    // 512,0 °C is exactly 2^13 counts of 0.0625 °C.
    constexpr int wrap = 5120;
    // The halfway point 2560 splits the range: 5115 (511,5) becomes 5115 − 5120 = −5, that is −0,5
    // °C, while 2559 stays 255,9 °C.
    return logged_tenths >= wrap / 2 ? logged_tenths - wrap : logged_tenths;
}
