// SPDX-License-Identifier: MIT
#include "logtool/commands/follow.h"

#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"
#include "logtool/follow/follow.h"
#include "logtool/sinks/sinks.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <optional>
#include <sys/prctl.h>

namespace {

// The settings of the command line and of the files it names; what the
// command ends with when they cannot be used, after a message, or nothing.
std::optional<Outcome> follow_config(const FollowOptions& options, FollowConfig& config) {
    std::string problem;
    if (!std::ranges::all_of(options.config, [&](const std::string& path) {
            return read_config_file(path, config, problem);
        })) {
        say("%s", problem.c_str());
        return exit_status::unusable;
    }
    // The command line wins over the configuration file, wherever it stands.
    if (!options.state.empty()) {
        config.state = options.state.back();
    }
    config.from_start = config.from_start || options.from_start;
    if (!std::ranges::all_of(options.sink_settings, [&](const std::string& option) {
            return apply_sink_option(option, config, problem);
        })) {
        return UsageProblem{problem};
    }
    if (options.operands.size() > 1) {
        return UsageProblem{"follow reads one log, not also " + options.operands[1]};
    }
    if (!options.operands.empty()) {
        config.log = options.operands.front();
    }
    if (config.log.empty() || config.sinks.empty()) {
        const auto& files = options.config;
        // The service's file ships with every sink commented out.
        return UsageProblem{config.log.empty() ? "follow needs the log to read"
                            : files.empty()
                                ? "follow needs a sink, such as --influxdb.database=NAME"
                                : "follow needs a sink: " + files.back() + " has no " +
                                      sink_sections() + " section in use; fill one in there"};
    }
    return std::nullopt;
}

// The sinks of the settings; nothing after a message that names the line of
// the file that a wrong setting is on.
std::optional<std::vector<std::unique_ptr<Sink>>> make_sinks(const FollowConfig& config) {
    std::vector<std::unique_ptr<Sink>> sinks;
    for (const SinkSettings& settings : config.sinks) {
        std::string problem;
        const SinkMaker make = sink_maker(settings.kind);
        auto sink = make != nullptr ? make(settings, problem) : nullptr;
        if (!sink) {
            const std::string said = make != nullptr
                                         ? located(config, settings, problem)
                                         : origin(config, settings, "") + "no sink of kind " +
                                               settings.kind + "; there are " + sink_kinds();
            say("%s", said.c_str());
            return std::nullopt;
        }
        sinks.push_back(std::move(sink));
    }
    return sinks;
}

} // namespace

Outcome follow_command(const FollowOptions& options) {
    // No core file of a process that is about to hold a password.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    FollowConfig config;
    if (auto ending = follow_config(options, config)) {
        return *std::move(ending);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto sinks = make_sinks(config);
    const int status = sinks ? follow_sinks(config, std::move(*sinks)) : exit_status::unusable;
    curl_global_cleanup();
    return status;
}
