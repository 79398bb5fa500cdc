// SPDX-License-Identifier: MIT
#include "logtool/reading/log_reader.h"

#include "logtool/reading/excerpt.h"
#include "logtool/reading/line_splitter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Where an input starts: the instant of its first record, if it has one.
struct Start {
    std::string path;
    std::optional<Instant> first;
    Source source; // kept open for standard input only
};

std::optional<Start> look_ahead(const std::string& path) {
    Start start{path, std::nullopt, {open_input(path), {}, 0}};
    if (!start.source.file) {
        std::fprintf(stderr, "picdem-log: cannot read %s: %s\n", input_name(path).c_str(),
                     std::strerror(errno));
        return std::nullopt;
    }
    const bool keep_open = is_standard_input(path);
    const InputChunk failed =
        for_each_line(start.source, keep_open ? &start.source.ahead : nullptr,
                      [&start](std::string_view line, bool) {
                          const LogLine parsed = parse_log_line(line);
                          if (parsed.kind == LineKind::record) {
                              start.first = local_instant(parsed.record.stamp, std::nullopt);
                          }
                          return !start.first;
                      });
    // Broken compressed data is reported where the reading proper reaches it.
    if (failed.failed && !failed.broken) {
        std::fprintf(stderr, "picdem-log: cannot read %s: %s\n", input_name(path).c_str(),
                     failed.problem.c_str());
        return std::nullopt;
    }
    if (!keep_open) {
        start.source.file.reset();
    }
    return start;
}

// What carries over from one input to the next.
struct Reading {
    bool raw_temperature;
    const std::function<void(const LogEntry&)>& on_record;
    std::optional<Instant> last_handed;
    bool comment_since_record = false;
    int reconnections_since_record = 0;
    std::string host;
    OffsetCache cache;
};

void report_skipped(const InputSummary& summary, const LogLine& parsed, std::string_view line,
                    bool has_line_end) {
    std::fprintf(stderr, "picdem-log: %s:%ld: skipped%s: %.*s: %s\n", summary.name.c_str(),
                 summary.lines, has_line_end ? "" : " (last line, no line end)",
                 static_cast<int>(parsed.problem.size()), parsed.problem.data(),
                 quote_excerpt(line).c_str());
}

InputSummary read_input_lines(Source& source, const std::string& path, Reading& reading) {
    InputSummary summary{input_name(path), 0, 0, 0, false};
    std::optional<Instant> previous = reading.last_handed;
    bool overlapping = reading.last_handed.has_value();
    const InputChunk failed =
        for_each_line(source, nullptr, [&](std::string_view line, bool has_line_end) {
            ++summary.lines;
            LogLine parsed = parse_log_line(line);
            if (line.size() > longest_line && parsed.kind != LineKind::comment) {
                parsed = {LineKind::malformed, {}, "line of more than 4096 bytes"};
            }
            if (parsed.kind == LineKind::comment) {
                reading.comment_since_record = true;
                reading.reconnections_since_record += line == "# closed for retry" ? 1 : 0;
                if (line.starts_with(host_line_prefix)) {
                    reading.host = line.substr(host_line_prefix.size());
                }
            } else if (parsed.kind == LineKind::malformed) {
                ++summary.skipped;
                report_skipped(summary, parsed, line, has_line_end);
            } else {
                const Instant time = local_instant(parsed.record.stamp, previous, reading.cache);
                previous = time;
                overlapping = overlapping && time.utc <= reading.last_handed->utc;
                if (!overlapping) {
                    Record record = parsed.record;
                    if (!reading.raw_temperature) {
                        record.temperature_tenths = below_zero_read(record.temperature_tenths);
                    }
                    const bool after_any = reading.last_handed.has_value();
                    reading.on_record({record, time, reading.comment_since_record && after_any,
                                       after_any ? reading.reconnections_since_record : 0,
                                       reading.host});
                    reading.last_handed = time;
                    ++summary.records;
                }
                reading.comment_since_record = false;
                reading.reconnections_since_record = 0;
            }
            return true;
        });
    if (failed.failed) {
        summary.broken = true;
        std::fprintf(stderr,
                     failed.broken ? "picdem-log: %s: broken compressed data after line %ld "
                                     "(byte %lld of the file): %s; the records before are kept\n"
                                   : "picdem-log: cannot read %s after line %ld (byte %lld): %s\n",
                     summary.name.c_str(), summary.lines, failed.offset, failed.problem.c_str());
    }
    return summary;
}

} // namespace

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
    Reading reading{raw_temperature, on_record, std::nullopt, false, 0, {}, {}};
    std::vector<InputSummary> summaries;
    for (Start& start : starts) {
        if (!start.source.file) {
            start.source.file = open_input(start.path);
        }
        if (!start.source.file) {
            std::fprintf(stderr, "picdem-log: cannot read %s: %s\n", input_name(start.path).c_str(),
                         std::strerror(errno));
            summaries.push_back({input_name(start.path), 0, 0, 0, true});
            continue;
        }
        summaries.push_back(read_input_lines(start.source, start.path, reading));
        start.source.file.reset();
    }
    return summaries;
}
