// SPDX-License-Identifier: MIT
#include "logtool/modes.h"

#include "logtool/chart/chart.h"
#include "logtool/chart/gnuplot.h"
#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"
#include "logtool/formats/csv.h"
#include "logtool/help.h"
#include "logtool/reading/log_reader.h"
#include "logtool/summary/summary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

// Starting from 0L makes the lambda add in long. An empty list of inputs gives 0.
long records_in(const std::vector<InputSummary>& inputs) {
    return std::accumulate(inputs.begin(), inputs.end(), 0L,
                           [](long sum, const InputSummary& input) { return sum + input.records; });
}

std::string inputs_name(const std::vector<InputSummary>& inputs) {
    // A single input is named by its own name, and any other count is "the inputs".
    return inputs.size() == 1 ? inputs.front().name : "the inputs";
}

// The chart's title names the oldest and the newest of several inputs.
std::string chart_name(const std::vector<InputSummary>& inputs) {
    // With the three inputs temp.log.2.gz, temp.log.1 and temp.log, the title is "temp.log.2.gz
    // ... temp.log (3 inputs)". That uses the first and last input in the order given.
    return inputs.size() == 1 ? inputs.front().name
                              : inputs.front().name + " ... " + inputs.back().name + " (" +
                                    std::to_string(inputs.size()) + " inputs)";
}

// What the summaries of the inputs make of the exit status, after a message
// for each input with lines skipped.
int status_after(const std::vector<InputSummary>& inputs) {
    int status = exit_status::clean;
    for (const InputSummary& input : inputs) {
        // Each input with skipped lines gets its own message, even after an earlier input has
        // already raised the status.
        if (input.skipped > 0) {
            say("%s: %ld of %ld lines skipped", input.name.c_str(), input.skipped, input.lines);
            status = std::max(status, exit_status::lines_skipped);
        }
        status = input.broken ? exit_status::unreadable : status;
    }
    return status;
}

// False when standard output did not take all of text.
bool write_out(const std::string& text) {
    // Comparing fwrite's count with the size makes a short write count as a failure. An empty text
    // writes nothing and gives true.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// The status after writing the last of standard output.
int finish_output(int status) {
    // fflush pushes out whatever stdio still buffers. ferror also reports a failure from any
    // earlier write on stdout, so every output error surfaces here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        say("cannot write standard output: %s", std::strerror(errno));
        return exit_status::output_failed;
    }
    return status;
}

} // namespace

int stream_records(const std::vector<std::string>& inputs, bool raw_temperature, std::string head,
                   const std::function<void(std::string& out, const LogEntry& entry)>& append) {
    // Output goes out in chunks of 1 << 20 = 1048576 bytes; the rows gather in out until then.
    constexpr std::size_t flush_at = 1 << 20;
    const bool has_head = !head.empty();
    std::string out = std::move(head);
    // The 256 extra bytes let the row appended just before a flush usually fit without
    // reallocating.
    out.reserve(flush_at + 256);
    bool written = true;
    const auto summaries = read_logs(inputs, raw_temperature, [&](const LogEntry& entry) {
        append(out, entry);
        if (out.size() >= flush_at) {
            // write_out runs before the && so that later chunks are still written after a failed
            // one. written remembers the failure, and reading goes on to the end.
            written = write_out(out) && written;
            out.clear();
        }
    });
    // Unreadable inputs return at once, and what is still in out is dropped. Chunks flushed
    // earlier may already be on standard output.
    if (!summaries) {
        return exit_status::unreadable;
    }
    // The last partial chunk goes out here. When there are no records, that is only the head.
    written = write_out(out) && written;
    // Only modes that pass a head report an empty result, so csv notes output that holds only its
    // header. The converters, which pass none, stay silent.
    if (has_head && records_in(*summaries) == 0) {
        say("%s: no records, only the header written", inputs_name(*summaries).c_str());
    }
    // The status from the inputs comes first, and a failed write turns the result into
    // output_failed.
    const int status = finish_output(status_after(*summaries));
    return written ? status : finish_output(exit_status::output_failed);
}

std::vector<std::string> inputs_of(const Arguments& arguments) {
    // "-" is the name that is_standard_input takes for standard input.
    return arguments.operands.empty() ? std::vector<std::string>{"-"} : arguments.operands;
}

int csv_command(const Arguments& arguments) {
    // hour lives as long as the command and is captured by reference, so append_csv_row carries it
    // from one row to the next.
    CsvHour hour;
    return stream_records(inputs_of(arguments), arguments.has("raw-temperature"), csv_header(),
                          [&hour](std::string& out, const LogEntry& entry) {
                              append_csv_row(out, entry.record, entry.time, hour);
                          });
}

int summary_command(const Arguments& arguments) {
    // Unlike csv, nothing is written until every input has been read into summary.
    Summary summary;
    const auto inputs =
        read_logs(inputs_of(arguments), arguments.has("raw-temperature"),
                  [&summary](const LogEntry& entry) { add_to_summary(summary, entry); });
    if (!inputs) {
        return exit_status::unreadable;
    }
    // The summary is still written when it is empty. This message comes before it.
    if (records_in(*inputs) == 0) {
        say("%s: no records, only the header written", inputs_name(*inputs).c_str());
    }
    const bool written =
        write_out(arguments.has("csv") ? summary_csv(summary)
                                       : summary_table(summary, arguments.has("wide")));
    const int status = finish_output(status_after(*inputs));
    return written ? status : finish_output(exit_status::output_failed);
}

int plot_command(const Arguments& arguments) {
    const std::string output = arguments.value("output");
    if (!arguments.has("output")) {
        return usage_error("plot", "plot needs -o OUT.png or -o OUT.svg");
    }
    const auto format = chart_format(output);
    if (!format) {
        return usage_error("plot", "the chart's name must end in .png or .svg: " + output);
    }
    // These checks on the name come before any log is read, so a bad -o costs no reading.
    if (output.find('\n') != std::string::npos) {
        return usage_error("plot", "the chart's name must not hold a line break");
    }
    ChartReduction chart;
    const auto inputs = read_logs(inputs_of(arguments), arguments.has("raw-temperature"),
                                  [&chart](const LogEntry& entry) { add_to_chart(chart, entry); });
    if (!inputs) {
        return exit_status::unreadable;
    }
    // The status is taken before the empty check, so the messages about skipped lines appear even
    // when no chart follows.
    const int status = status_after(*inputs);
    // With no pieces, nothing is drawn and output is left untouched.
    if (chart.pieces.empty()) {
        say("%s: no records to plot, %s not written", inputs_name(*inputs).c_str(), output.c_str());
        return exit_status::no_chart;
    }
    const ChartData data = chart_data(chart);
    const std::string name = chart_name(*inputs);
    // A failed drawing gives no_chart, which overrides the inputs' status. On success the inputs'
    // status is returned.
    const bool drawn = run_gnuplot(
        {{lines_file, data.lines}, {saturated_file, data.saturated}, {lone_file, data.lone}},
        gnuplot_script(data, *format, name), chart_file(*format), output);
    return drawn ? status : exit_status::no_chart;
}
