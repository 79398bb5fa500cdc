// SPDX-License-Identifier: MIT
#include "logtool/commands.h"

#include "logtool/follow/follow.h"
#include "logtool/formats/line_protocol.h"
#include "logtool/formats/record_json.h"
#include "logtool/modes.h"
#include "logtool/reading/log_reader.h"
#include "logtool/sinks/sinks.h"

#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/prctl.h>

namespace {

constexpr const char* follow_usage =
    "usage: picdem-log follow [--config FILE] [--state FILE] [--from-start]\n"
    "                         [--KIND.KEY=VALUE]... [LOG]\n";

constexpr const char* follow_help =
    "\n"
    "Forwards every record of LOG to each sink as the logger writes it, across\n"
    "its rotations and the logger's reconnections, until SIGTERM, SIGINT or\n"
    "SIGHUP. The log is the buffer: the state file keeps the last record that\n"
    "each sink holds, and a sink that is away gets the rest once it is back.\n"
    "\n"
    "  --config FILE     the settings from FILE; the service's is\n"
    "                    /etc/picdem-logger/follow.conf\n"
    "  --state FILE      the state file (LOG.follow-state when not given)\n"
    "  --from-start      a sink new to the state file begins with the oldest\n"
    "                    rotated copy: the whole log is sent\n"
    "  --KIND.KEY=VALUE  a setting of a sink, as in the file; a password or token\n"
    "                    only in the file, or as KEY-file=PATH or KEY-env=NAME\n"
    "  -h, --help        this help\n"
    "\n"
    "Sinks and their settings:\n";

constexpr const char* follow_example =
    "\n"
    "Example: backfill a month into a local InfluxDB, then follow:\n"
    "  picdem-log follow --from-start --influxdb.database=picdem \\\n"
    "      /var/log/picdem-logger/temp.log\n"
    "\n"
    "See man picdem-log.\n";

int usage_error(const std::string& problem, const char* usage) {
    std::fprintf(stderr, "picdem-log: %s\n%s", problem.c_str(), usage);
    return unreadable;
}

// Appends what a record becomes on standard output, and its line end.
using RecordWriter = void (*)(std::string& out, const LogEntry& record);

void append_json(std::string& out, const LogEntry& record) {
    out += record_json(record, record.host).dump();
    out += '\n';
}

// The records of the inputs on standard output, in time order as every mode
// reads them.
int convert_command(const std::vector<std::string_view>& args, const char* usage,
                    RecordWriter write) {
    std::vector<std::string> inputs(args.begin(), args.end());
    if (inputs.empty()) {
        inputs.emplace_back("-");
    }
    if (const auto option = std::find_if(
            inputs.begin(), inputs.end(),
            [](const std::string& input) { return input.size() > 1 && input[0] == '-'; });
        option != inputs.end()) {
        return usage_error("unknown option: " + *option, usage);
    }
    return stream_records(inputs, false, {}, write);
}

} // namespace

int influx_command(const std::vector<std::string_view>& args) {
    return convert_command(args, "usage: picdem-log influx [FILE]...\n", append_point);
}

int json_command(const std::vector<std::string_view>& args) {
    return convert_command(args, "usage: picdem-log json [FILE]...\n", append_json);
}

int follow_command(const std::vector<std::string_view>& args) {
    FollowConfig config;
    std::string problem;
    std::vector<std::string_view> options;
    if (std::ranges::any_of(args,
                            [](std::string_view arg) { return arg == "-h" || arg == "--help"; })) {
        std::printf("%s%s%s%s", follow_usage, follow_help, sink_help().c_str(), follow_example);
        return 0;
    }
    // No core file of a process that is about to hold a password.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--config" && has_value) {
            if (!read_config_file(std::string(args[++i]), config, problem)) {
                std::fprintf(stderr, "picdem-log: %s\n", problem.c_str());
                return unreadable;
            }
        } else if (args[i] == "--state" && has_value) {
            options.push_back(args[i]);
            options.push_back(args[++i]);
        } else if (args[i] == "--from-start" || args[i].starts_with("--")) {
            options.push_back(args[i]);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return usage_error("unknown option: " + std::string(args[i]), follow_usage);
        } else {
            config.log = args[i];
        }
    }
    // The command line wins over the configuration file, wherever it stands.
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--state") {
            config.state = options[++i];
        } else if (options[i] == "--from-start") {
            config.from_start = true;
        } else if (!apply_sink_option(options[i], config, problem)) {
            return usage_error(problem, follow_usage);
        }
    }
    if (config.log.empty()) {
        return usage_error("follow needs the log to read", follow_usage);
    }
    if (config.sinks.empty()) {
        return usage_error("follow needs a sink, such as --influxdb.database=NAME", follow_usage);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = follow(config);
    curl_global_cleanup();
    return status;
}
