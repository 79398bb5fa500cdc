// SPDX-License-Identifier: MIT
// A log's lines as the items that the sinks receive, and the position of a
// record that identifies it across rotations of the log.
#pragma once

#include "logtool/sinks/sink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A record by its instant and the hash of its line: a byte offset would
// not survive the log's rotation, an instant alone not a clock set back.
struct Position {
    std::int64_t utc;
    std::uint64_t hash;
};

bool operator==(const Position& a, const Position& b);

std::uint64_t line_hash(std::string_view line);

// What the lines read so far tell about the next one.
struct LineContext {
    std::string host;
    std::optional<Instant> previous;
    std::int64_t records_total = 0;
    std::int64_t reconnections_total = 0;
};

enum class FeedLine { record, reconnection, other, malformed };

struct ParsedLine {
    FeedLine kind;
    FeedItem item;            // for a record or a reconnection
    Position position;        // for a record
    std::string_view problem; // for a malformed line
};

// Takes one line without its line end and moves the context on past it.
ParsedLine parse_feed_line(std::string_view line, LineContext& context);
