// SPDX-License-Identifier: MIT
// The lines of a log, one after the other and across its files, as records,
// reconnections, comments and lines passed over: the one classifier of a
// log's lines, and the one place that knows which records were read before,
// by an overlapping rotated copy or by an earlier reading that stopped.
#pragma once

#include "logtool/reading/log_entry.h"
#include "logtool/reading/record_memory.h"

#include <cstdint>
#include <optional>
#include <span>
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
    // needs. remembered: how many of the last records read a file's start
    // may repeat.
    LineReader(bool raw_temperature, bool with_positions,
               std::size_t remembered = remembered_records);

    // A file begins: the records at its start that repeat, in order,
    // records read before, and the reconnections among them, are repeated
    // (rotated copies can overlap). A record that differs is new, however
    // early it is: the clock may have been set back.
    void begin_file();

    // The file begun was read before, up to the last record handed on: it
    // and what comes before it are repeated, found by position, or by the
    // instant without positions. A record later than it ends the repeats
    // too, where that record is gone.
    void read_again();

    // Goes on from an earlier reading that stopped: its host and counts, and
    // its records up to progress.last, with the reconnections taken after
    // it, are repeated, found by position. A record later than progress.last
    // ends the repeats too, where that record is gone from the log.
    void resume_after(const Progress& progress);

    // Goes on as if these records, the last one at this instant and
    // position, had been read last: for a file read apart from the one
    // before it, whose start may repeat them.
    void after_records(const Instant& time, const Position& position,
                       std::span<const RecordKey> records);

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
    // The records read last, at most this many, oldest first.
    [[nodiscard]] std::vector<RecordKey> last_read(std::size_t most) const {
        return read_.newest(most);
    }
    // Of a record handed on: the instant of the record before it, where
    // that is later and this one ends what a file repeats, or starts the
    // file, so that it is no repeat but a clock set back.
    [[nodiscard]] const std::optional<Instant>& went_back_from() const {
        return went_back_from_;
    }

  private:
    void set_host(std::string_view raw);
    LineClass skip(std::string_view line, std::string_view problem);
    LineClass take_comment(std::string_view line);
    bool passes_over(const Instant& time, std::string_view line);
    bool overlaps(const Instant& time, const RecordKey& key);

    bool raw_temperature_;
    bool with_positions_;
    LogEntry entry_;
    std::optional<Instant> previous_; // the last record read, repeated or not
    std::optional<Position> last_handed_;
    RecordMemory read_;
    bool overlapping_ = false; // the file's records so far repeat records read before
    bool repeating_ = false;   // the last record was repeated
    std::optional<Instant> went_back_from_;
    bool comment_since_record_ = false;
    int reconnections_since_record_ = 0;
    std::optional<Position> resume_; // an earlier reading's last record, not yet found
    std::int64_t taken_after_ = 0;   // the reconnections that reading took after it
    std::int64_t reconnections_to_pass_ = 0;
    OffsetCache cache_;
    std::string_view problem_;
    bool shaped_like_record_ = false;
};
