// SPDX-License-Identifier: MIT
// picdem-log: turns logs written by picdem-logger into CSV, a chart or a
// daily summary.
#include "logtool/chart/chart.h"
#include "logtool/commands.h"
#include "logtool/modes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: picdem-log csv [--raw-temperature] [FILE...]\n"
    "       picdem-log plot [--raw-temperature] [FILE...] -o OUT.png|OUT.svg\n"
    "       picdem-log summary [--raw-temperature] [--csv] [FILE...]\n"
    "       picdem-log influx [FILE...]\n"
    "       picdem-log json [FILE...]\n"
    "       picdem-log follow [OPTIONS] [LOG]\n"
    "Reads standard input when no FILE is given or FILE is \"-\"; any FILE may be\n"
    "gzip-compressed.\n";

int usage_error(const char* problem, const char* argument) {
    std::fprintf(stderr, "picdem-log: %s%s\n%s", problem, argument, usage);
    return unreadable;
}

// A message, a help text or CSV that could not be written makes a run that
// seemed to succeed a failure. A failure that the CSV's writer has reported
// already leaves nothing to flush.
int after_output_checked(int status) {
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "picdem-log: cannot write standard output: %s\n",
                     std::strerror(errno));
    }
    const bool failed = std::ferror(stdout) != 0 || std::ferror(stderr) != 0;
    return failed && status < unreadable ? unreadable : status;
}

int run(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage_error("no command given", "");
    }
    if (args[0] == "-h" || args[0] == "--help") {
        std::fputs(usage, stdout);
        return clean;
    }
    if (args[0] == "--version") {
        std::fputs("picdem-log " PICDEM_LOG_VERSION "\n", stdout);
        return clean;
    }
    if (args[0] == "json") {
        return json_command({args.begin() + 1, args.end()});
    }
    if (args[0] == "follow" || args[0] == "influx") {
        const std::vector<std::string_view> rest(args.begin() + 1, args.end());
        return args[0] == "follow" ? follow_command(rest) : influx_command(rest);
    }
    if (args[0] != "csv" && args[0] != "plot" && args[0] != "summary") {
        return usage_error("unknown command: ", argv[1]);
    }
    Command command{args[0], {}, {}};
    const bool plot = command.mode == "plot";
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (plot && args[i] == "-o" && i + 1 < args.size()) {
            command.output = args[++i];
        } else if (args[i] == "--raw-temperature") {
            command.raw_temperature = true;
        } else if (command.mode == "summary" && args[i] == "--csv") {
            command.csv = true;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return usage_error("unknown option or missing value: ", argv[i + 1]);
        } else {
            command.inputs.emplace_back(args[i]);
        }
    }
    if (command.inputs.empty()) {
        command.inputs.emplace_back("-");
    }
    if (!plot) {
        return command.mode == "csv" ? write_csv(command) : write_summary(command);
    }
    if (command.output.empty()) {
        return usage_error("plot needs -o OUT.png or -o OUT.svg", "");
    }
    const auto format = chart_format(command.output);
    if (!format) {
        return usage_error("the chart's name must end in .png or .svg: ", command.output.c_str());
    }
    if (command.output.find('\n') != std::string::npos) {
        return usage_error("the chart's name must not hold a line break", "");
    }
    return write_chart(command, *format);
}

} // namespace

int main(int argc, char** argv) {
    return after_output_checked(run(argc, argv));
}
