// SPDX-License-Identifier: MIT
#include "logtool/serve/host_names.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

// Lowers only the ASCII letters, byte by byte and without the locale, so names compare alike in
// any case.
std::string lower(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

} // namespace

std::vector<std::string> host_names(const ListenAddress& address,
                                    std::span<const std::string> allowed) {
    std::vector<std::string> names{lower(address.host)};
    if (address.loopback || address.any) {
        names.emplace_back("localhost");
        names.emplace_back(address.ipv6 ? "[::1]" : "127.0.0.1");
    }
    std::ranges::transform(allowed, std::back_inserter(names), lower);
    return names;
}

bool names_this_server(std::string_view host, std::span<const std::string> names, int port) {
    // The blanks around a header's value do not belong to it.
    const std::size_t start = host.find_first_not_of(" \t");
    // Blanks go at both ends; an all-blank value becomes empty, and for an empty one
    // find_last_not_of gives npos, whose +1 wraps to 0 and keeps it empty.
    host = start == std::string_view::npos ? "" : host.substr(start);
    host = host.substr(0, host.find_last_not_of(" \t") + 1);
    // An IPv6 address holds colons of its own, within its brackets.
    const std::size_t colon = host.find(':', host.starts_with('[') ? host.find(']') : 0);
    if (colon != std::string_view::npos) {
        const std::string_view digits = host.substr(colon + 1);
        int given = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), given);
        // An empty port, anything after its digits, or a number other than the port listened on
        // refuses the Host outright rather than ignoring the port.
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
            given != port) {
            return false;
        }
        host = host.substr(0, colon);
    }
    return std::ranges::find(names, lower(host)) != names.end();
}

bool is_host_name(std::string_view text) {
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        // The first character that is not a hex digit, colon or dot must be the closing bracket
        // itself; "[]" never gets here, as it is too short.
        return text.find_first_not_of("0123456789abcdefABCDEF:.", 1) == text.size() - 1;
    }
    // Otherwise only letters, digits, hyphens and dots, at most 253 of them.
    return !text.empty() && text.size() <= 253 &&
           text.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
               std::string_view::npos;
}
