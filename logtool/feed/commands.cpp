// SPDX-License-Identifier: MIT
#include "logtool/feed/commands.h"
#include "logtool/excerpt.h"

#include "logtool/feed/feed_line.h"
#include "logtool/feed/follow.h"
#include "logtool/feed/line_protocol.h"
#include "logtool/feed/log_source.h"
#include "logtool/feed/record_json.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <string>

namespace {

// Exit statuses: 1 when some lines were skipped; 2 when an input could not be read, output failed
// or the arguments were wrong.
constexpr int lines_skipped = 1;
constexpr int unusable = 2;

constexpr const char* follow_usage =
    "usage: picdem-log follow [--config FILE] [--state FILE] [--from-start]\n"
    "                         [--KIND.KEY=VALUE]... [LOG]\n";

int usage_error(const std::string& problem, const char* usage) {
    std::fprintf(stderr, "picdem-log: %s\n%s", problem.c_str(), usage);
    return unusable;
}

// Appends what a record becomes on standard output, and its line end.
using RecordWriter = void (*)(std::string& out, const FeedItem& record);

void append_json(std::string& out, const FeedItem& record) {
    out += record_json(record, record.host).dump();
    out += '\n';
}

// The records of one file on standard output; false when it cannot be read.
bool write_records(const std::string& path, long& skipped, RecordWriter write) {
    // "-" reads standard input through /dev/stdin, and messages call it standard input.
    const std::string name = path == "-" ? "standard input" : path;
    LogSource source;
    std::string problem;
    if (!source.open(path == "-" ? "/dev/stdin" : path, problem)) {
        std::fprintf(stderr, "picdem-log: %s\n", problem.c_str());
        return false;
    }
    LineContext context;
    std::string carry;
    std::string out;
    std::array<char, 1 << 16> buffer{};
    long number = 0;
    // Every line is numbered, including ignored ones, so messages point at the line in the file. A
    // malformed line is counted and reported with an excerpt, and only record lines reach write.
    const auto handle = [&](std::string_view line) {
        ++number;
        const ParsedLine parsed = parse_feed_line(line, context);
        if (parsed.kind == FeedLine::malformed) {
            ++skipped;
            std::fprintf(stderr, "picdem-log: %s:%ld: skipped: %.*s: %s\n", name.c_str(), number,
                         static_cast<int>(parsed.problem.size()), parsed.problem.data(),
                         quote_excerpt(line).c_str());
        }
        if (parsed.kind == FeedLine::record) {
            write(out, parsed.item);
        }
    };
    // Reads in 64 KiB chunks. carry holds the unfinished last line across reads, and each chunk's
    // output is written before the next read, so output is not held back until the end.
    for (long got = 0; (got = source.read(buffer.data(), buffer.size(), problem)) > 0;) {
        carry.append(buffer.data(), static_cast<std::size_t>(got));
        std::size_t used = 0;
        for (std::size_t end = carry.find('\n'); end != std::string::npos;
             end = carry.find('\n', used)) {
            handle(std::string_view(carry).substr(used, end - used));
            used = end + 1;
        }
        carry.erase(0, used);
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
    // A last line without a line feed is still handled.
    if (!carry.empty()) {
        handle(carry);
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "picdem-log: %s\n", problem.c_str());
    }
    return problem.empty();
}

int convert_command(const std::vector<std::string_view>& args, const char* usage,
                    RecordWriter write) {
    // No inputs means standard input alone.
    std::vector<std::string> inputs(args.begin(), args.end());
    if (inputs.empty()) {
        inputs.emplace_back("-");
    }
    long skipped = 0;
    bool readable = true;
    for (const std::string& input : inputs) {
        // Only "-" may start with a dash. An option is only found when its turn comes, after the
        // inputs before it have been written.
        if (input.size() > 1 && input[0] == '-') {
            return usage_error("unknown option: " + input, usage);
        }
        // write_records comes first, so every input is read even after one has failed.
        readable = write_records(input, skipped, write) && readable;
    }
    // Buffered writes can fail late, so the flush and the stream's error flag decide whether the
    // output reached its end.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "picdem-log: cannot write standard output: %s\n",
                     std::strerror(errno));
        return unusable;
    }
    // An unreadable input outranks skipped lines: 2, then 1, then 0.
    return !readable ? unusable : skipped > 0 ? lines_skipped : 0;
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
    // A first pass reads --config files where they stand and gathers the other options to apply
    // after them. A bare argument names the log, and the last one wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--config" && has_value) {
            if (!read_config_file(std::string(args[++i]), config, problem)) {
                std::fprintf(stderr, "picdem-log: %s\n", problem.c_str());
                return unusable;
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
    // libcurl's global state is set up before follow and torn down after it returns.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = follow(config);
    curl_global_cleanup();
    return status;
}
