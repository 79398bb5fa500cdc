// SPDX-License-Identifier: MIT
// The reading of a log for one sink: from just after the last record that
// the sink took, through the rotated copies where that record lies, on into
// the log as it grows.
#pragma once

#include "logtool/follow/state.h"
#include "logtool/reading/log_source.h"

#include <span>
#include <string>
#include <vector>

class Cursor {
  public:
    // Lines that are not records are reported only with report_lines, so
    // that several sinks reading one log report each line once.
    Cursor(std::string path, bool report_lines);

    // Begins after progress.last; without one at the oldest file's start
    // (from_start) or after the last record that the log holds now.
    void begin(const Progress& progress, bool from_start);

    // Reads the complete lines that have come, while fewer than a window of
    // items is pending. False, after a message in problem, on a read error.
    bool read(std::string& problem);

    // The items read and not yet taken, oldest first.
    [[nodiscard]] std::span<const FeedItem> pending() const {
        return items_;
    }

    // The sink took the first count pending items.
    void take(std::size_t count);

    [[nodiscard]] const Progress& progress() const {
        return progress_;
    }

  private:
    enum class Mode {
        to_end, // skipping what the log holds at the start
        seek,   // skipping up to the last record taken
        emit,
    };

    void relocate();
    void handle_line(std::string_view line);
    bool seek_past(ParsedLine& parsed);
    bool open_current(std::string& problem);

    std::string path_;
    bool report_lines_;
    bool from_start_ = false;
    Mode mode_ = Mode::emit;
    std::vector<std::string> files_;
    std::size_t file_index_ = 0;
    LogSource source_;
    std::string carry_; // bytes read and not yet handled as lines
    long line_number_ = 0;
    LineContext context_;
    std::optional<Position> last_seen_;
    std::int64_t events_to_skip_ = 0;
    Progress progress_;
    std::vector<FeedItem> items_;
    std::vector<Position> positions_; // of the pending items that are records
};
