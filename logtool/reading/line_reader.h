// SPDX-License-Identifier: MIT
// The lines of a log, one after the other and across its files, as records,
// reconnections, comments and lines passed over: the one reading of a log
// that every mode and the follower share.
#pragma once

#include "logtool/reading/log_entry.h"

#include <cstdint>
#include <optional>
#include <string_view>

enum class LineClass {
    record,       // entry() holds it
    reconnection, // entry() holds it
    comment,      // any other comment line; a host line sets the host
    repeated,     // a record that the files before this one already had
    skipped,      // neither a record nor a comment; problem() says why
};

// Of a file's skipped lines, this many are reported each, the rest counted.
inline constexpr long skipped_lines_shown = 10;

// The longest host name kept, in bytes: a DNS name is at most 253.
inline constexpr std::size_t longest_host = 255;

// FNV-1a of a line: the follower's state file holds it, so it must not
// change between builds.
std::uint64_t line_hash(std::string_view line);

class LineReader {
  public:
    // raw_temperature: as logged, not below zero where it is. with_positions:
    // each record's line hashed for its position, which only the follower
    // needs.
    LineReader(bool raw_temperature, bool with_positions);

    // A file begins: its records up to the last one handed on, and the
    // reconnections among them, are repeated (rotated copies can overlap).
    void begin_file();

    // One line, without its line end.
    LineClass take(std::string_view line);

    [[nodiscard]] const LogEntry& entry() const {
        return entry_;
    }
    [[nodiscard]] std::string_view problem() const {
        return problem_;
    }

    // Goes on from an earlier reading: its host and counts, for a follower
    // that starts again after the last record a sink took.
    void carry_on(std::string_view host, std::int64_t records_total,
                  std::int64_t reconnections_total);

  private:
    void set_host(std::string_view raw);

    bool raw_temperature_;
    bool with_positions_;
    LogEntry entry_;
    std::optional<Instant> previous_; // the last record read, repeated or not
    std::optional<Instant> last_handed_;
    bool overlapping_ = false; // no record of this file handed on yet
    bool repeating_ = false;   // the last record was repeated
    bool comment_since_record_ = false;
    int reconnections_since_record_ = 0;
    OffsetCache cache_;
    std::string_view problem_;
};
