// SPDX-License-Identifier: MIT
#include "logtool/common/excerpt.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::string_view degree_sign = "\u00b0";

} // namespace

std::string quote_excerpt(std::string_view line) {
    constexpr std::size_t longest = 60;
    std::string quoted = "\"";
    std::size_t i = 0;
    for (; i < line.size() && i < longest; ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        // The two-byte degree sign is copied whole; ++i and the loop's step move past both bytes,
        // which count toward the 60.
        if (line.substr(i, degree_sign.size()) == degree_sign) {
            quoted += degree_sign;
            ++i;
        } else if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += line[i];
        } else if (byte >= 0x20 && byte < 0x7f) {
            quoted += line[i];
        } else {
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02x", byte);
            quoted += hex.data();
        }
    }
    // i stops short of the end only when the 60 bytes ran out, so "..." marks a cut.
    quoted += i < line.size() ? "\"..." : "\"";
    return quoted;
}
