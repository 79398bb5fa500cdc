// SPDX-License-Identifier: MIT
// What reading a log hands on, to every mode and to the follower's sinks:
// each record, and each reconnection of the logger, with what the lines
// before it tell.
#pragma once

#include "logtool/reading/log_line.h"
#include "logtool/time/local_time.h"

#include <cstdint>
#include <optional>
#include <string>

// A record by its instant and the hash of its line: a byte offset would
// not survive the log's rotation, an instant alone not a clock set back.
struct Position {
    std::int64_t utc;
    std::uint64_t hash;
};

bool operator==(const Position& a, const Position& b);

enum class EntryKind {
    record,       // a record line
    reconnection, // "# closed for retry": the logger lost the board and opens it anew
};

struct LogEntry {
    EntryKind kind = EntryKind::record;
    Record record{};            // the temperature below zero where it is, unless read raw
    Instant time{};             // of the record; for a reconnection, of the record before it
    Position position{};        // of a record
    bool after_comment = false; // comment lines stand between this record and the one before
    int reconnections = 0;      // the logger's "# closed for retry" lines among them
    // From the latest host line before the entry, in this file or an earlier
    // one; "" before the first. Bytes that are not UTF-8, and control
    // characters, are U+FFFD, and it is cut at 255 bytes.
    std::string host;
    // Counted over everything read, the entry included; a follower carries
    // them on across its restarts and the log's rotations.
    std::int64_t records_total = 0;
    std::int64_t reconnections_total = 0;
    // The entry's number among those one reading handed on, from 1: what a
    // sink names when it says how far it holds the entries.
    std::uint64_t serial = 0;
};

// How far the entries that a reader took reach, for a follower's sink: a
// reading that stopped goes on from there.
struct Progress {
    std::optional<Position> last; // the last record taken
    std::int64_t records_total = 0;
    std::int64_t reconnections_total = 0;
    std::int64_t events_after = 0; // reconnections taken after the last record
    // A truncated log has no host line until the logger starts again.
    std::string host;
};
