// SPDX-License-Identifier: MIT
#include "logtool/common/printable.h"

#include <algorithm>

// text must not be empty, since the first byte is read without a check; leads C0, C1 and F5 upward
// give 0.
std::size_t xml_character_length(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // continues needs count bytes after the lead: the first of them within low to high, the rest
    // within 0x80 to 0xBF.
    const auto continues = [&](std::size_t count, unsigned char low, unsigned char high) {
        if (text.size() <= count || byte(1) < low || byte(1) > high) {
            return false;
        }
        for (std::size_t i = 2; i <= count; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xbf) {
                return false;
            }
        }
        return true;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0x20 && lead < 0x7f) {
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        return continues(1, 0x80, 0xbf) ? 2 : 0;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        // No surrogates, and neither U+FFFE nor U+FFFF.
        const bool ok = continues(2, lead == 0xe0 ? 0xa0 : 0x80, lead == 0xed ? 0x9f : 0xbf);
        return ok && !text.starts_with("\xef\xbf\xbe") && !text.starts_with("\xef\xbf\xbf") ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // F0 needs 90 or more against overlong forms, and F4 stops at 8F, keeping at most
        // U+10FFFF.
        return continues(3, lead == 0xf0 ? 0x90 : 0x80, lead == 0xf4 ? 0x8f : 0xbf) ? 4 : 0;
    }
    return 0;
}

std::string printable_text(std::string_view text) {
    std::string printable;
    while (!text.empty()) {
        const std::size_t length = xml_character_length(text);
        printable += length == 0 ? "\ufffd" : text.substr(0, length);
        // A rejected byte is dropped alone: the bytes E2 82 with nothing after give two U+FFFD,
        // one for each byte.
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return printable;
}
