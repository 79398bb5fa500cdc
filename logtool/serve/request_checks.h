// SPDX-License-Identifier: MIT
// What the head of a request must be for serve to answer it: one way to
// tell where the request ends, header names as HTTP spells them, and one
// Host that names this server. A proxy in front that read the same bytes
// another way would pass requests that serve sees differently.
#pragma once

#include <microhttpd.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct Refusal {
    unsigned status; // HTTP
    std::string_view message;
};

// Nothing when the head is one that serve takes; names and port as for
// names_this_server (logtool/serve/host_names.h).
std::optional<Refusal> refusal_of(MHD_Connection* connection, std::span<const std::string> names,
                                  int port);

// Whether the target's path, as the request gave it, holds a NUL as %00,
// at which libmicrohttpd's decoded path ends.
bool path_holds_nul(std::string_view target);
