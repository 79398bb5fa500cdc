// SPDX-License-Identifier: MIT
// picdem-log serve: reads a log and its rotated copies once, then serves
// the page and its API over HTTP while it follows the log as it grows,
// until SIGTERM, SIGINT or SIGHUP.
#pragma once

#include <string>
#include <vector>

struct ServeSettings {
    std::string log;    // the log that the logger writes; its rotated copies lie beside it
    std::string listen; // ADDRESS:PORT
    std::vector<std::string> allowed_hosts; // names for Host besides the address's
};

// The exit status: 0 after a signal, 2 when the address or the log cannot
// be used.
int serve_log(const ServeSettings& settings);
