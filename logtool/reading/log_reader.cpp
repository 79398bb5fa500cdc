// SPDX-License-Identifier: MIT
#include "logtool/reading/log_reader.h"

#include "logtool/common/message.h"
#include "logtool/reading/line_reader.h"

#include <algorithm>
#include <cerrno>

namespace {

// Lines that are neither records nor comments before the first record that
// make an input no log: a CSV file, say, rather than thousands of reports.
constexpr long foreign_lines = 1000;

// Where an input starts: the instant of its first record, if it has one.
struct Start {
    std::string path;
    std::optional<Instant> first;
    InputFile input; // kept open for standard input only
};

std::optional<Start> look_ahead(const std::string& path) {
    Start start{path, std::nullopt, {}};
    const std::string name = input_name(path);
    if (!start.input.open(path)) {
        say("%s", cannot_open(name, errno).c_str());
        return std::nullopt;
    }
    // Standard input cannot be read twice: what is read ahead is kept, and
    // read again first.
    const bool keep_open = is_standard_input(path);
    std::string ahead;
    const FirstRecord found =
        first_record(start.input, keep_open ? &ahead : nullptr, foreign_lines);
    start.first = found.first;
    // Broken compressed data is reported where the reading proper reaches it.
    if (found.failed && !start.input.broken()) {
        say("cannot read %s: %s", name.c_str(), start.input.problem().c_str());
        return std::nullopt;
    }
    if (found.foreign) {
        say("%s: not a picdem-logger log: %ld lines without a record", name.c_str(), foreign_lines);
        return std::nullopt;
    }
    if (keep_open) {
        start.input.read_again(std::move(ahead));
    } else {
        start.input.close();
    }
    return start;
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
    LogTail tail("", {.quote_any_line = true,
                      .with_positions = false,
                      .raw_temperature = raw_temperature,
                      .reconnections = false});
    std::vector<InputSummary> summaries;
    for (Start& start : starts) {
        const std::string name = input_name(start.path);
        if (!start.input.is_open() && !start.input.open(start.path)) {
            say("%s", cannot_open(name, errno).c_str());
            InputSummary unread;
            unread.name = name;
            unread.broken = true;
            summaries.push_back(std::move(unread));
            continue;
        }
        summaries.push_back(tail.read_input(std::move(start.input), name, false, on_record));
    }
    return summaries;
}
