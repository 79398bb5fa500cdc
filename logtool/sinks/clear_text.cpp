// SPDX-License-Identifier: MIT
// Secrets out of sight: an address in a message without its credentials,
// and a word where a secret would cross the network in clear text, a host
// being this machine by the addresses it resolves to.
#include "logtool/common/message.h"
#include "logtool/sinks/settings.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>

namespace {

// 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6.
bool is_loopback_address(const addrinfo& found) {
    if (found.ai_family == AF_INET && found.ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in v4{};
        std::memcpy(&v4, found.ai_addr, sizeof v4);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (found.ai_family != AF_INET6 || found.ai_addrlen < sizeof(sockaddr_in6)) {
        return false;
    }
    sockaddr_in6 v6{};
    std::memcpy(&v6, found.ai_addr, sizeof v6);
    const in6_addr& bytes = v6.sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&bytes) != 0 ||
           (IN6_IS_ADDR_V4MAPPED(&bytes) != 0 && bytes.s6_addr[12] == 127);
}

} // namespace

std::string without_credentials(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t at = address.substr(0, address.find('/', host)).rfind('@');
    if (at == std::string_view::npos || at < host) {
        return std::string(address);
    }
    return std::string(address.substr(0, host)) + "\u2026@" + std::string(address.substr(at + 1));
}

bool is_loopback(std::string_view host) {
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    }
    // By the addresses, not the name: "127.example.net" may be anywhere.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0) {
        return false;
    }
    bool loopback = true;
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
        loopback = loopback && is_loopback_address(*each);
    }
    freeaddrinfo(found);
    return loopback;
}

void warn_clear_text(const std::string& sink_name, std::string_view host) {
    if (!is_loopback(host)) {
        say("%s: the password or token goes to %.*s in clear text; use TLS for a server that is "
            "not on this host",
            sink_name.c_str(), static_cast<int>(host.size()), host.data());
    }
}
