// SPDX-License-Identifier: MIT
// The lines of a log, one after the other and across its files, as records,
// reconnections, comments and lines passed over: the one classifier of a
// log's lines, and the one place that knows which records were read before,
// by an overlapping rotated copy or by an earlier reading that stopped.
#pragma once

#include "logtool/reading/log_entry.h"

#include <cstdint>
#include <optional>
#include <string_view>

enum class LineClass {
    record,       // entry() holds it
    reconnection, // entry() holds it
    comment,      // any other comment line; a host line sets the host
    repeated,     // a record or reconnection that was read before
    skipped,      // neither a record nor a comment; problem() says why
};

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

    // Goes on from an earlier reading that stopped: its host and counts, and
    // its records up to progress.last, with the reconnections taken after
    // it, are repeated, found by position. A record later than progress.last
    // ends the repeats too, where that record is gone from the log.
    void resume_after(const Progress& progress);

    // Goes on as if the record at this instant, with this position, had been
    // handed on last: for a file read apart from the one before it.
    void after_record(const Instant& time, const Position& position);

    // One line, without its line end.
    LineClass take(std::string_view line);

    [[nodiscard]] const LogEntry& entry() const {
        return entry_;
    }
    [[nodiscard]] std::string_view problem() const {
        return problem_;
    }
    // Of a skipped line: whether it has the shape of a record (a digit
    // first, a field's end four times or more), so that a message may quote
    // it without showing a line of some other file.
    [[nodiscard]] bool shaped_like_record() const {
        return shaped_like_record_;
    }
    // Whether the records read so far were all read before.
    [[nodiscard]] bool resuming() const {
        return resume_.has_value();
    }
    // The position of the last record handed on now or before.
    [[nodiscard]] const std::optional<Position>& last_handed() const {
        return last_handed_;
    }

  private:
    void set_host(std::string_view raw);
    LineClass skip(std::string_view line, std::string_view problem);
    LineClass take_comment(std::string_view line);
    bool passes_over(const Instant& time, std::string_view line);

    bool raw_temperature_;
    bool with_positions_;
    LogEntry entry_;
    std::optional<Instant> previous_; // the last record read, repeated or not
    std::optional<Position> last_handed_;
    bool overlapping_ = false; // no record of this file handed on yet
    bool repeating_ = false;   // the last record was repeated
    bool comment_since_record_ = false;
    int reconnections_since_record_ = 0;
    std::optional<Position> resume_; // an earlier reading's last record, not yet found
    std::int64_t taken_after_ = 0;   // the reconnections that reading took after it
    std::int64_t reconnections_to_pass_ = 0;
    OffsetCache cache_;
    std::string_view problem_;
    bool shaped_like_record_ = false;
};
