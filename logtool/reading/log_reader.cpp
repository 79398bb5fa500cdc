// SPDX-License-Identifier: MIT
#include "logtool/reading/log_reader.h"

#include "logtool/common/excerpt.h"
#include "logtool/common/message.h"
#include "logtool/reading/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// Lines that are neither records nor comments before the first record that
// make an input no log: a CSV file, say, rather than thousands of reports.
constexpr long foreign_lines = 1000;
// The skipped lines of an input that are reported one by one.

// Where an input starts: the instant of its first record, if it has one.
struct Start {
    std::string path;
    std::optional<Instant> first;
    Source source; // kept open for standard input only
};

// The first record's instant, as first_record finds it, unless limit lines
// that are neither records nor comments come before it: then nothing, and
// foreign set.
std::optional<Instant> first_record_within(Source& source, std::string* copy, InputChunk& failed,
                                           long limit, bool& foreign) {
    std::optional<Instant> first;
    long others = 0;
    failed = for_each_line(source, copy, [&](std::string_view line, bool) {
        const LogLine parsed = parse_log_line(line);
        if (parsed.kind == LineKind::record) {
            first = local_instant(parsed.record.stamp, std::nullopt);
        } else if (parsed.kind == LineKind::malformed) {
            ++others;
        }
        return !first && others < limit;
    });
    foreign = !first && others >= limit;
    return first;
}

std::optional<Start> look_ahead(const std::string& path) {
    Start start{path, std::nullopt, {open_input(path), {}, 0}};
    const std::string name = input_name(path);
    if (!start.source.file) {
        say("cannot read %s: %s", name.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    // Standard input cannot be read twice: what is read ahead is kept, and
    // read again first.
    const bool keep_open = is_standard_input(path);
    std::string ahead;
    InputChunk failed{};
    bool foreign = false;
    start.first = first_record_within(start.source, keep_open ? &ahead : nullptr, failed,
                                      foreign_lines, foreign);
    start.source.ahead = std::move(ahead);
    // Broken compressed data is reported where the reading proper reaches it.
    if (failed.failed && !failed.broken) {
        say("cannot read %s: %s", name.c_str(), failed.problem.c_str());
        return std::nullopt;
    }
    if (foreign) {
        say("%s: not a picdem-logger log: %ld lines without a record", name.c_str(), foreign_lines);
        return std::nullopt;
    }
    if (!keep_open) {
        start.source.file.reset();
    }
    return start;
}

void report_skipped(const InputSummary& summary, std::string_view problem, std::string_view line,
                    bool has_line_end) {
    say("%s:%ld: skipped%s: %.*s: %s", summary.name.c_str(), summary.lines,
        has_line_end ? "" : " (last line, no line end)", static_cast<int>(problem.size()),
        problem.data(), quote_excerpt(line).c_str());
}

InputSummary read_input_lines(Source& source, const std::string& path, LineReader& lines,
                              const std::function<void(const LogEntry&)>& on_record) {
    InputSummary summary{input_name(path), 0, 0, 0, false};
    lines.begin_file();
    const InputChunk failed =
        for_each_line(source, nullptr, [&](std::string_view line, bool has_line_end) {
            ++summary.lines;
            switch (lines.take(line)) {
            case LineClass::skipped:
                if (++summary.skipped <= skipped_lines_shown) {
                    report_skipped(summary, lines.problem(), line, has_line_end);
                }
                break;
            case LineClass::record:
                on_record(lines.entry());
                ++summary.records;
                break;
            case LineClass::reconnection:
            case LineClass::comment:
            case LineClass::repeated:
                break;
            }
            return true;
        });
    if (summary.skipped > skipped_lines_shown) {
        say("%s: %ld more lines skipped", summary.name.c_str(),
            summary.skipped - skipped_lines_shown);
    }
    if (failed.failed) {
        summary.broken = true;
        if (failed.broken) {
            say("%s: broken compressed data after line %ld (byte %lld of the file): %s; the "
                "records before are kept",
                summary.name.c_str(), summary.lines, failed.offset, failed.problem.c_str());
        } else {
            say("cannot read %s after line %ld (byte %lld): %s", summary.name.c_str(),
                summary.lines, failed.offset, failed.problem.c_str());
        }
    }
    return summary;
}

} // namespace

std::optional<Instant> first_record(Source& source, std::string* copy, InputChunk& failed) {
    bool foreign = false;
    return first_record_within(source, copy, failed, std::numeric_limits<long>::max(), foreign);
}

std::optional<std::vector<InputSummary>>
read_logs(const std::vector<std::string>& paths, bool raw_temperature,
          const std::function<void(const LogEntry&)>& on_record) {
    std::vector<Start> starts;
    for (const std::string& path : paths) {
        std::optional<Start> start = look_ahead(path);
        if (!start) {
            return std::nullopt;
        }
        starts.push_back(std::move(*start));
    }
    // Inputs without a record come first, where their messages are no
    // surprise; the rest by their first record.
    std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) {
        return !a.first ? b.first.has_value() : b.first && a.first->utc < b.first->utc;
    });
    LineReader lines(raw_temperature, false);
    std::vector<InputSummary> summaries;
    for (Start& start : starts) {
        if (!start.source.file) {
            start.source.file = open_input(start.path);
        }
        if (!start.source.file) {
            say("cannot read %s: %s", input_name(start.path).c_str(), std::strerror(errno));
            summaries.push_back({input_name(start.path), 0, 0, 0, true});
            continue;
        }
        summaries.push_back(read_input_lines(start.source, start.path, lines, on_record));
        start.source.file.reset();
    }
    return summaries;
}
