// SPDX-License-Identifier: MIT
// The names that serve answers as, which the Host line of a request must
// give: a page of another site whose name has been pointed at this address
// (DNS rebinding) gives that site's name, and so reads nothing.
#pragma once

#include "logtool/serve/listen_address.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The address listened on as written, the loopback names and address of its
// kind where it is a loopback address or every address ("localhost",
// "127.0.0.1", "[::1]"), and the names given; in lower case.
std::vector<std::string> host_names(const ListenAddress& address,
                                    std::span<const std::string> allowed);

// Whether a Host line's value is one of the names, in any case, alone or
// with ":port", the port listened on.
bool names_this_server(std::string_view host, std::span<const std::string> names, int port);

// Whether the text is a name that --allow-host takes: a DNS name or a
// numeric address, an IPv6 one in brackets, without a port.
bool is_host_name(std::string_view text);
