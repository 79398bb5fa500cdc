// SPDX-License-Identifier: MIT
#include "logtool/formats/number_text.h"

#include <array>
#include <charconv>

void append_number(std::string& text, std::int64_t value) {
    std::array<char, 24> digits{};
    // 24 chars hold any int64_t, at most 20 with its sign.
    const char* const end = std::to_chars(digits.begin(), digits.end(), value).ptr;
    text.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void append_tenths(std::string& text, int tenths) {
    // The sign is written apart, so -5 gives "-0.5", not "0.5".
    const int magnitude = tenths < 0 ? -tenths : tenths;
    if (tenths < 0) {
        text += '-';
    }
    append_number(text, magnitude / 10);
    text += '.';
    text += static_cast<char>('0' + magnitude % 10);
}
