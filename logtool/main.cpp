// SPDX-License-Identifier: MIT
// picdem-log: turns logs written by picdem-logger into CSV, a chart or a
// daily summary.
#include "logtool/chart.h"
#include "logtool/csv.h"
#include "logtool/feed/commands.h"
#include "logtool/gnuplot.h"
#include "logtool/log_reader.h"
#include "logtool/summary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int clean = 0;
constexpr int lines_skipped = 1;
constexpr int unreadable = 2; // also a command line that makes no sense
constexpr int no_chart = 3;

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

struct Command {
    std::string_view mode;
    std::vector<std::string> inputs;
    std::string output;
    bool raw_temperature = false;
    bool csv = false;
};

// What the summaries of the inputs make of the exit status.
int status_after(const std::vector<InputSummary>& inputs) {
    int status = clean;
    for (const InputSummary& input : inputs) {
        if (input.skipped > 0) {
            std::fprintf(stderr, "picdem-log: %s: %ld of %ld lines skipped\n", input.name.c_str(),
                         input.skipped, input.lines);
            status = std::max(status, lines_skipped);
        }
        status = input.broken ? unreadable : status;
    }
    return status;
}

long records_in(const std::vector<InputSummary>& inputs) {
    return std::accumulate(inputs.begin(), inputs.end(), 0L,
                           [](long sum, const InputSummary& input) { return sum + input.records; });
}

std::string inputs_name(const std::vector<InputSummary>& inputs) {
    return inputs.size() == 1 ? inputs.front().name : "the inputs";
}

// The chart's title names the oldest and the newest of several inputs.
std::string chart_name(const std::vector<InputSummary>& inputs) {
    return inputs.size() == 1 ? inputs.front().name
                              : inputs.front().name + " ... " + inputs.back().name + " (" +
                                    std::to_string(inputs.size()) + " inputs)";
}

bool write_out(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// The status after writing the last of standard output.
int finish_output(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "picdem-log: cannot write standard output: %s\n",
                     std::strerror(errno));
        return unreadable;
    }
    return status;
}

int write_csv(const Command& command) {
    constexpr std::size_t flush_at = 1 << 20;
    std::string out = csv_header();
    out.reserve(flush_at + 256);
    CsvHour hour;
    bool written = true;
    const auto inputs = read_logs(command.inputs, command.raw_temperature, [&](const LogEntry& e) {
        append_csv_row(out, e.record, e.time, hour);
        if (out.size() >= flush_at) {
            written = write_out(out) && written;
            out.clear();
        }
    });
    if (!inputs) {
        return unreadable;
    }
    written = write_out(out) && written;
    if (records_in(*inputs) == 0) {
        std::fprintf(stderr, "picdem-log: %s: no records, only the header written\n",
                     inputs_name(*inputs).c_str());
    }
    const int status = finish_output(status_after(*inputs));
    return written ? status : finish_output(unreadable);
}

int write_summary(const Command& command) {
    Summary summary;
    const auto inputs =
        read_logs(command.inputs, command.raw_temperature,
                  [&summary](const LogEntry& entry) { add_to_summary(summary, entry); });
    if (!inputs) {
        return unreadable;
    }
    if (records_in(*inputs) == 0) {
        std::fprintf(stderr, "picdem-log: %s: no records, only the header written\n",
                     inputs_name(*inputs).c_str());
    }
    const bool written = write_out(command.csv ? summary_csv(summary) : summary_table(summary));
    const int status = finish_output(status_after(*inputs));
    return written ? status : finish_output(unreadable);
}

int write_chart(const Command& command, ChartFormat format) {
    ChartReduction chart;
    const auto inputs = read_logs(command.inputs, command.raw_temperature,
                                  [&chart](const LogEntry& entry) { add_to_chart(chart, entry); });
    if (!inputs) {
        return unreadable;
    }
    const int status = status_after(*inputs);
    if (chart.pieces.empty()) {
        std::fprintf(stderr, "picdem-log: %s: no records to plot, %s not written\n",
                     inputs_name(*inputs).c_str(), command.output.c_str());
        return no_chart;
    }
    const ChartData data = chart_data(chart);
    const std::string name = chart_name(*inputs);
    const bool drawn = run_gnuplot(
        {{lines_file, data.lines}, {saturated_file, data.saturated}, {lone_file, data.lone}},
        gnuplot_script(data, format, name), chart_file(format), command.output);
    return drawn ? status : no_chart;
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
