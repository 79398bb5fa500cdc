// SPDX-License-Identifier: MIT
// The reading of a log for one sink: from just after the last record that
// the sink took, through the rotated copies where that record lies, on into
// the log as it grows, through its rotations.
#pragma once

#include "logtool/follow/state.h"
#include "logtool/reading/line_reader.h"
#include "logtool/reading/line_splitter.h"
#include "logtool/reading/log_source.h"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

enum class ReadOutcome {
    waiting, // all that the log holds now is read
    more,    // stopped early, with a window of entries pending or a share of bytes read
    failed,  // the live log cannot be read; the message is in problem
};

class Cursor {
  public:
    // Lines that are not records are reported only with report_lines, so
    // that several sinks reading one log report each line once.
    Cursor(std::string path, bool report_lines);

    // Begins after progress.last; without one at the oldest file's start
    // (from_start) or after the last record that the log holds now.
    void begin(const Progress& progress, bool from_start);

    // Reads the complete lines that have come, while fewer than a window of
    // entries is pending.
    ReadOutcome read(std::string& problem);

    // The entries read and not yet taken, oldest first.
    [[nodiscard]] std::span<const LogEntry> pending() const {
        return std::span(items_).subspan(first_);
    }

    // The sink holds every entry up to the one with this serial number.
    // Entries taken before, and numbers of none pending, change nothing.
    void take_through(std::uint64_t serial);

    [[nodiscard]] const Progress& progress() const {
        return progress_;
    }

    // The host of the latest host line read, or the one taken last.
    [[nodiscard]] const std::string& host() const {
        return lines_.entry().host;
    }

  private:
    enum class Mode {
        to_end, // skipping what the log holds at the start
        seek,   // skipping up to the last record taken
        emit,
    };

    void handle_line(std::string_view line);
    bool seek_past(LogEntry& entry);
    void open_file(const std::string& path);
    void start_file(const std::string& path, LogSource source);
    void open_holding(std::int64_t utc);
    void next_file();
    [[nodiscard]] std::size_t index_of_current(const std::vector<std::string>& files) const;
    void follow_copy();
    bool go_on_in(const std::string& path, std::int64_t offset);
    void report_once(const std::string& message);

    std::string path_;
    bool report_lines_;
    Mode mode_ = Mode::emit;
    LogSource file_;
    bool live_ = false; // file_ was opened as the log itself, not as a copy
    std::string name_;  // what file_ was opened as
    // A compressed copy that gzip was still writing, and how far it was read.
    std::optional<std::pair<std::string, std::int64_t>> resume_;
    LineSplitter splitter_;
    LineReader lines_{false, true};
    std::vector<char> buffer_;
    std::size_t buffered_ = 0; // bytes in buffer_
    std::size_t used_ = 0;     // of them, split into lines
    long line_number_ = 0;
    long skipped_ = 0; // of the file's lines, while the lines are reported
    std::optional<Position> last_seen_;
    std::int64_t events_to_skip_ = 0;
    Progress progress_;
    std::vector<LogEntry> items_;
    std::size_t first_ = 0; // items_ before it are taken
    std::set<std::string> reported_;
};
