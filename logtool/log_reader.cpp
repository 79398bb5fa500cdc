#include "logtool/log_reader.h"

#include "logtool/excerpt.h"
#include "logtool/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Record and comment lines are far shorter; only this much of a longer line
// is kept.
constexpr std::size_t longest_line = 4096;
constexpr std::size_t chunk_size = 1 << 17;

// An input being read, and what was read of it ahead of time: standard input
// cannot be opened a second time once its first record has been looked for.
struct Source {
    InputFile file;
    std::string ahead;
    std::size_t ahead_used = 0;
};

InputChunk next_chunk(Source& source, std::vector<char>& buffer, std::string* copy) {
    if (source.ahead_used < source.ahead.size()) {
        const std::size_t size = std::min(buffer.size(), source.ahead.size() - source.ahead_used);
        std::copy_n(source.ahead.begin() + std::ptrdiff_t(source.ahead_used), size, buffer.begin());
        source.ahead_used += size;
        return {size, false, false, {}, 0};
    }
    InputChunk chunk = read_input(*source.file, buffer.data(), buffer.size());
    if (copy != nullptr) {
        copy->append(buffer.data(), chunk.size);
    }
    return chunk;
}

// Hands each line of the source to on_line, without its line end (LF, or CR
// LF from a copy through another system), until on_line gives false or the
// input ends. Gives the failed read, if one stopped it.
// on_line is a template parameter so that the call per line is inlined.
template <typename LineHandler>
InputChunk for_each_line(Source& source, std::string* copy, const LineHandler& on_line) {
    const auto without_cr = [](std::string_view line) {
        return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
    };
    // A line that a read cuts in two is put together here, a byte more than
    // the longest line at most.
    std::string pending;
    const auto keep = [&pending](std::string_view piece) {
        pending.append(piece.substr(0, longest_line + 2 - pending.size()));
    };
    std::vector<char> buffer(chunk_size);
    for (;;) {
        InputChunk chunk = next_chunk(source, buffer, copy);
        // A line that broken data cuts off is no line of the log.
        if (chunk.failed || chunk.size == 0) {
            if (!chunk.failed && !pending.empty()) {
                on_line(without_cr(pending), false);
            }
            return chunk;
        }
        std::string_view rest(buffer.data(), chunk.size);
        for (std::size_t end = rest.find('\n'); end != std::string_view::npos;
             end = rest.find('\n')) {
            bool go_on = true;
            if (pending.empty()) {
                go_on = on_line(without_cr(rest.substr(0, end)), true);
            } else {
                keep(rest.substr(0, end));
                go_on = on_line(without_cr(pending), true);
                pending.clear();
            }
            if (!go_on) {
                return {};
            }
            rest.remove_prefix(end + 1);
        }
        keep(rest);
    }
}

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
                                       after_any ? reading.reconnections_since_record : 0});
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
    Reading reading{raw_temperature, on_record, std::nullopt, false, 0, {}};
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
