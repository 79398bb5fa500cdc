// SPDX-License-Identifier: MIT
// picdem-log serve: a page in the browser of the latest record, a chart to
// zoom and the days, over one log and its rotated copies.
#pragma once

#include "logtool/commands/command_line.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

struct ServeOptions {
    std::optional<std::string> listen;   // ADDRESS:PORT
    std::vector<std::string> allow_host; // names that a request's Host may give
    std::vector<std::string> operands;   // the log, and perhaps its rotated copies
};

inline constexpr std::array serve_options{
    value_option("listen", 0, &ServeOptions::listen, "ADDRESS:PORT",
                 "where to answer (127.0.0.1:8470); port 0 takes a free one.\nAn address other "
                 "than a loopback one needs a reverse\nproxy with authentication in front: the "
                 "page has no login"),
    values_option("allow-host", &ServeOptions::allow_host, "NAME",
                  "a name that a request's Host may give besides\nthe address (and localhost on a "
                  "loopback one),\nsuch as the name a reverse proxy is reached by;\nrepeatable"),
};

Outcome serve_command(const ServeOptions& options);
