// picdem-log: turns a log written by picdem-logger into CSV or a chart.
#include "chart.h"
#include "csv.h"
#include "gnuplot.h"
#include "log_reader.h"
#include "logtool/feed/commands.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int clean = 0;
constexpr int lines_skipped = 1;
constexpr int unreadable = 2; // also a command line that makes no sense
constexpr int no_chart = 3;

constexpr const char* usage = "usage: picdem-log csv [FILE]\n"
                              "       picdem-log plot [FILE] -o OUT.png|OUT.svg\n"
                              "       picdem-log influx [FILE]...\n"
                              "       picdem-log json [FILE]...\n"
                              "       picdem-log follow [OPTIONS] [LOG]\n"
                              "Reads standard input when FILE is absent or \"-\".\n";

int usage_error(const char* problem, const char* argument) {
    std::fprintf(stderr, "picdem-log: %s%s\n%s", problem, argument, usage);
    return unreadable;
}

// What the summary of a complete reading makes of the exit status.
int status_after(const LogSummary& summary, const std::string& name) {
    if (summary.skipped > 0) {
        std::fprintf(stderr, "picdem-log: %s: %ld of %ld lines skipped\n", name.c_str(),
                     summary.skipped, summary.lines);
        return lines_skipped;
    }
    return clean;
}

int write_csv(const std::string& input) {
    static std::array<char, 1 << 20> output_buffer;
    std::setvbuf(stdout, output_buffer.data(), _IOFBF, output_buffer.size());
    bool header_written = false;
    const auto write_header_once = [&header_written] {
        if (!header_written) {
            std::fputs(csv_header().c_str(), stdout);
            header_written = true;
        }
    };
    const auto summary = read_log(input, [&](const LogEntry& entry) {
        write_header_once();
        std::fputs(csv_row(entry.record, entry.time).c_str(), stdout);
    });
    if (summary) {
        write_header_once();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "picdem-log: cannot write standard output: %s\n",
                     std::strerror(errno));
        return unreadable;
    }
    if (!summary) {
        return unreadable;
    }
    const std::string name = input_name(input);
    if (summary->records == 0) {
        std::fprintf(stderr, "picdem-log: %s: no records, only the header written\n", name.c_str());
    }
    return status_after(*summary, name);
}

int write_chart(const std::string& input, const std::string& output, ChartFormat format) {
    std::vector<LogEntry> entries;
    const auto summary =
        read_log(input, [&entries](const LogEntry& entry) { entries.push_back(entry); });
    if (!summary) {
        return unreadable;
    }
    const std::string name = input_name(input);
    const int status = status_after(*summary, name);
    if (entries.empty()) {
        std::fprintf(stderr, "picdem-log: %s: no records to plot, %s not written\n", name.c_str(),
                     output.c_str());
        return no_chart;
    }
    const ChartData data = chart_data(entries);
    const bool drawn = run_gnuplot(
        {{lines_file, data.lines}, {saturated_file, data.saturated}, {lone_file, data.lone}},
        [&](const std::string& folder) {
            return gnuplot_script(data, format, name, folder, output);
        });
    return drawn ? status : no_chart;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage_error("no command given", "");
    }
    if (args[0] == "-h" || args[0] == "--help") {
        std::fputs(usage, stdout);
        return clean;
    }
    if (args[0] == "json") {
        return json_command({args.begin() + 1, args.end()});
    }
    if (args[0] == "follow" || args[0] == "influx") {
        const std::vector<std::string_view> rest(args.begin() + 1, args.end());
        return args[0] == "follow" ? follow_command(rest) : influx_command(rest);
    }
    if (args[0] != "csv" && args[0] != "plot") {
        return usage_error("unknown command: ", argv[1]);
    }
    const bool plot = args[0] == "plot";
    std::string input;
    std::string output;
    bool input_given = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (plot && args[i] == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return usage_error("unknown option or missing value: ", argv[i + 1]);
        } else if (input_given) {
            return usage_error("more than one input file: ", argv[i + 1]);
        } else {
            input = args[i];
            input_given = true;
        }
    }
    if (!plot) {
        return write_csv(input);
    }
    if (output.empty()) {
        return usage_error("plot needs -o OUT.png or -o OUT.svg", "");
    }
    const auto format = chart_format(output);
    if (!format) {
        return usage_error("the chart's name must end in .png or .svg: ", output.c_str());
    }
    if (output.find('\n') != std::string::npos) {
        return usage_error("the chart's name must not hold a line break", "");
    }
    return write_chart(input, output, *format);
}
