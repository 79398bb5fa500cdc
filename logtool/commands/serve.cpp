// SPDX-License-Identifier: MIT
#include "logtool/commands/serve.h"

#include "logtool/common/excerpt.h"
#include "logtool/reading/log_files.h"
#include "logtool/serve/host_names.h"
#include "logtool/serve/listen_address.h"
#include "logtool/serve/serve.h"

#include <algorithm>

Outcome serve_command(const ServeOptions& options) {
    if (options.operands.empty()) {
        return UsageProblem{"serve needs the log to read, such as /var/log/picdem-logger/temp.log"};
    }
    // "temp.log*" names the log and its rotated copies, which serve finds
    // beside the log by itself.
    const auto shortest = std::ranges::min_element(
        options.operands, {}, [](const std::string& operand) { return operand.size(); });
    // The shortest operand is taken as the log, so temp.log, temp.log.1 and temp.log.2 give
    // temp.log; every operand must be among the names log_files gives for it.
    const std::vector<std::string> copies = log_files(*shortest);
    for (const std::string& operand : options.operands) {
        if (std::ranges::find(copies, operand) == copies.end()) {
            return UsageProblem{"serve reads one log and its rotated copies, not also " + operand};
        }
    }
    // Each --allow-host must pass is_host_name; the first that fails is quoted through
    // quote_excerpt, cut to about 60 bytes.
    const auto odd = std::ranges::find_if_not(
        options.allow_host, [](const std::string& name) { return is_host_name(name); });
    if (odd != options.allow_host.end()) {
        return UsageProblem{"--allow-host: not a host name without a port, such as "
                            "picdem.example.net: " +
                            quote_excerpt(*odd)};
    }
    // Only the shortest name goes on, since serve_log finds the copies itself; default_listen is
    // used when --listen is absent.
    return serve_log({*shortest, options.listen.value_or(default_listen), options.allow_host});
}
