// SPDX-License-Identifier: MIT
#include "logtool/commands/plot.h"

#include "logtool/chart/chart.h"
#include "logtool/chart/gnuplot.h"
#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"

namespace {

// The chart's title names the oldest and the newest of several inputs.
std::string chart_name(const std::vector<InputSummary>& inputs) {
    // With one input the title is its name; with three named a, b and c it is "a ... c (3
    // inputs)".
    return inputs.size() == 1 ? inputs.front().name
                              : inputs.front().name + " ... " + inputs.back().name + " (" +
                                    std::to_string(inputs.size()) + " inputs)";
}

} // namespace

Outcome plot_command(const PlotOptions& options) {
    // Every check of the output's name comes before any input is read, so a usage problem costs no
    // reading.
    if (!options.output) {
        return UsageProblem{"plot needs -o OUT.png or -o OUT.svg"};
    }
    const std::string& output = *options.output;
    const auto format = chart_format(output);
    if (!format) {
        return UsageProblem{"the chart's name must end in .png or .svg: " + output};
    }
    if (output.find('\n') != std::string::npos) {
        return UsageProblem{"the chart's name must not hold a line break"};
    }
    ChartReduction chart;
    const auto inputs = read_logs(inputs_of(options.operands), options.raw_temperature,
                                  [&chart](const LogEntry& entry) { add_to_chart(chart, entry); });
    if (!inputs) {
        return exit_status::unreadable;
    }
    // Taken before the empty check, so skipped lines are reported even when nothing is drawn; it
    // is 0, 1 or 2 from the reading.
    const int status = status_after(*inputs);
    if (chart.pieces.empty()) {
        say("%s: no records to plot, %s not written", inputs_name(*inputs).c_str(), output.c_str());
        return exit_status::no_chart;
    }
    const ChartData data = chart_data(chart);
    const std::string name = chart_name(*inputs);
    // gnuplot gets the three data sets under their file names, and the script; when it fails the
    // reading's status gives way to no_chart, otherwise that status is kept.
    const bool drawn = run_gnuplot(
        {{lines_file, data.lines}, {saturated_file, data.saturated}, {lone_file, data.lone}},
        gnuplot_script(data, *format, name), chart_file(*format), output);
    return drawn ? status : exit_status::no_chart;
}
