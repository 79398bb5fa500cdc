// SPDX-License-Identifier: MIT
#include "logtool/serve/listen_address.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <netinet/in.h>

// Parses "ADDRESS:PORT" into a ListenAddress that holds a ready sockaddr_in or sockaddr_in6 in
// socket, with size set to match. A bracketed host is read as IPv6 and any other as IPv4, and both
// must be numeric. The host is also flagged as loopback and as the any address. On failure it
// returns nothing and leaves problem set to a message that quotes the text.
std::optional<ListenAddress> parse_listen_address(const std::string& text, std::string& problem) {
    // Set first so that every early return carries the reason; it is cleared only on success.
    problem = "--listen: not ADDRESS:PORT with a numeric address, such as 127.0.0.1:8470 or "
              "[::1]:8470: " +
              text;
    // The last colon, because an IPv6 host holds colons of its own: "[::1]:8470" splits into
    // "[::1]" and "8470".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    const std::string port_text = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The end check refuses trailing text such as "80x".
    if (port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size() ||
        port > 65535) {
        return std::nullopt;
    }
    ListenAddress address;
    address.host = host;
    address.port = static_cast<int>(port);
    // Needs more than two characters, so "[]" goes on to the IPv4 branch and fails there.
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6.sin6_addr) != 1) {
            return std::nullopt;
        }
        address.ipv6 = true;
        address.loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) ||
                           (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127);
        address.any = IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr);
        std::memcpy(&address.socket, &v6, sizeof v6);
        address.size = sizeof v6;
    } else {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) {
            return std::nullopt;
        }
        // s_addr is in network order, so the top byte after ntohl is the first octet.
        address.loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
        address.any = v4.sin_addr.s_addr == htonl(INADDR_ANY);
        std::memcpy(&address.socket, &v4, sizeof v4);
        address.size = sizeof v4;
    }
    problem.clear();
    return address;
}
