// SPDX-License-Identifier: MIT
// Where the server listens: a numeric IPv4 or IPv6 address and a port,
// "127.0.0.1:8470" or "[::1]:8470".
#pragma once

#include <optional>
#include <string>
#include <sys/socket.h>

inline constexpr const char* default_listen = "127.0.0.1:8470";

struct ListenAddress {
    sockaddr_storage socket{};
    socklen_t size = 0;
    bool ipv6 = false;
    bool loopback = false;
    int port = 0;     // as asked for: 0 takes a free one
    bool any = false; // 0.0.0.0 or [::]: every address of the host, loopback's among them
    std::string host; // as written in an address: "127.0.0.1", "[::1]"
};

// Nothing, with the reason, for anything else than ADDR:PORT with a port
// from 0 (any free one) to 65535.
std::optional<ListenAddress> parse_listen_address(const std::string& text, std::string& problem);
