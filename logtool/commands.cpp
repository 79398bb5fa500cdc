// SPDX-License-Identifier: MIT
#include "logtool/commands.h"

#include "logtool/common/message.h"
#include "logtool/follow/follow.h"
#include "logtool/formats/line_protocol.h"
#include "logtool/formats/record_json.h"
#include "logtool/help.h"
#include "logtool/modes.h"
#include "logtool/reading/log_files.h"
#include "logtool/serve/listen_address.h"
#include "logtool/serve/serve.h"
#include "logtool/sinks/sinks.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/prctl.h>
#include <vector>

namespace {

void append_json(std::string& out, const LogEntry& record) {
    // Each record becomes one object of its own, followed by a line end, so the output holds one
    // object a line.
    out += record_json(record, record.host).dump();
    out += '\n';
}

// The settings of the command line and of the files it names; false after
// a message.
bool follow_config(const Arguments& arguments, FollowConfig& config) {
    std::string problem;
    // All the config files are read into the one config, and the first that fails stops the
    // reading; its problem text becomes the message.
    if (!std::ranges::all_of(arguments.values("config"), [&](const std::string& path) {
            return read_config_file(path, config, problem);
        })) {
        say("%s", problem.c_str());
        return false;
    }
    // The command line wins over the configuration file, wherever it stands.
    if (arguments.has("state")) {
        config.state = arguments.value("state");
    }
    // --from-start can only switch it on; a file's setting of true stays.
    config.from_start = config.from_start || arguments.has("from-start");
    // Sink options are applied after every file has been read, so they act on the files' settings.
    // A bad one is reported as a usage error of follow, not as a plain message.
    if (!std::ranges::all_of(arguments.values("KIND.KEY=VALUE"), [&](const std::string& option) {
            return apply_sink_option(option, config, problem);
        })) {
        usage_error("follow", problem);
        return false;
    }
    if (arguments.operands.size() > 1) {
        usage_error("follow", "follow reads one log, not also " + arguments.operands[1]);
        return false;
    }
    if (!arguments.operands.empty()) {
        config.log = arguments.operands.front();
    }
    // The message depends on the case: no log; no sink and no config file, which points to the
    // option; or no sink although a file was given, which names the last file read.
    if (config.log.empty() || config.sinks.empty()) {
        const auto files = arguments.values("config");
        // The service's file ships with every sink commented out.
        usage_error("follow", config.log.empty() ? "follow needs the log to read"
                              : files.empty()
                                  ? "follow needs a sink, such as --influxdb.database=NAME"
                                  : "follow needs a sink: " + files.back() +
                                        " has no [influxdb], [prometheus] or [mqtt] section "
                                        "in use; fill one in there");
        return false;
    }
    return true;
}

// The sinks of the settings; nothing after a message that names the line of
// the file that a wrong setting is on.
std::optional<std::vector<std::unique_ptr<Sink>>> make_sinks(const FollowConfig& config) {
    std::vector<std::unique_ptr<Sink>> sinks;
    for (const SinkSettings& settings : config.sinks) {
        std::string problem;
        // A null maker means the kind is unknown. A maker that returns null rejected the settings
        // and has put its reason in problem.
        const SinkMaker make = sink_maker(settings.kind);
        auto sink = make != nullptr ? make(settings, problem) : nullptr;
        if (!sink) {
            const std::string said = make != nullptr
                                         ? located(config, settings, problem)
                                         : origin(config, settings, "") + "no sink of kind " +
                                               settings.kind + "; there are " + sink_kinds();
            say("%s", said.c_str());
            // The first sink that fails ends the making; the sinks already made are destroyed
            // along with the vector.
            return std::nullopt;
        }
        sinks.push_back(std::move(sink));
    }
    return sinks;
}

} // namespace

int influx_command(const Arguments& arguments) {
    // The records of the named files are streamed, and each is appended as a line of line
    // protocol.
    return stream_records(inputs_of(arguments), false, {}, append_point);
}

int json_command(const Arguments& arguments) {
    return stream_records(inputs_of(arguments), false, {}, append_json);
}

int follow_command(const Arguments& arguments) {
    // No core file of a process that is about to hold a password.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    FollowConfig config;
    if (!follow_config(arguments, config)) {
        // This is the status returned on bad settings, before curl or any sink exists.
        return unreadable;
    }
    // curl's global state is set up before any sink is made and cleaned up after following ends,
    // even when making the sinks failed.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto sinks = make_sinks(config);
    const int status = sinks ? follow_sinks(config, std::move(*sinks)) : unreadable;
    curl_global_cleanup();
    return status;
}

int serve_command(const Arguments& arguments) {
    if (arguments.operands.empty()) {
        return usage_error("serve", "serve needs the log to read, such as "
                                    "/var/log/picdem-logger/temp.log");
    }
    // "temp.log*" names the log and its rotated copies, which serve finds
    // beside the log by itself.
    const auto shortest = std::ranges::min_element(
        arguments.operands, {}, [](const std::string& operand) { return operand.size(); });
    // The shortest operand is taken as the log: of temp.log, temp.log.1 and temp.log.2.gz it picks
    // temp.log. Every operand must then be among the files found for it.
    const std::vector<std::string> copies = log_files(*shortest);
    for (const std::string& operand : arguments.operands) {
        if (std::ranges::find(copies, operand) == copies.end()) {
            return usage_error("serve",
                               "serve reads one log and its rotated copies, not also " + operand);
        }
    }
    // Without --listen, the address is default_listen.
    const std::string listen = arguments.has("listen") ? arguments.value("listen") : default_listen;
    return serve_log({*shortest, listen});
}
