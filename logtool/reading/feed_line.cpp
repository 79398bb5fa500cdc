// SPDX-License-Identifier: MIT
#include "logtool/reading/feed_line.h"

#include <numeric>

namespace {

// Only a comment line exactly equal to this one counts as a reconnection.
constexpr std::string_view reconnection_line = "# closed for retry";
// Longer lines are refused as malformed before they are parsed at all.
constexpr std::size_t longest_line = 4096;

} // namespace

// Two positions are equal only when both the instant and the hash agree.
bool operator==(const Position& a, const Position& b) {
    return a.utc == b.utc && a.hash == b.hash;
}

std::uint64_t line_hash(std::string_view line) {
    // FNV-1a: the state file holds it, so it must not change between builds.
    return std::accumulate(line.begin(), line.end(), std::uint64_t{14695981039346656037ULL},
                           [](std::uint64_t hash, char c) {
                               // The cast to unsigned char gives a byte above 127 the same hash
                               // whether char is signed or not. The product wraps modulo 2^64, as
                               // unsigned arithmetic does.
                               return (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
                           });
}

ParsedLine parse_feed_line(std::string_view line, LineContext& context) {
    // The kind starts as other. A comment that is neither the host line nor the reconnection line
    // stays other, and it leaves the context unchanged.
    ParsedLine parsed{FeedLine::other, {}, {}, {}};
    if (line.size() > longest_line) {
        parsed.kind = FeedLine::malformed;
        parsed.problem = "line of more than 4096 bytes";
        return parsed;
    }
    const LogLine log_line = parse_log_line(line);
    if (log_line.kind == LineKind::malformed) {
        parsed.kind = FeedLine::malformed;
        parsed.problem = log_line.problem;
        return parsed;
    }
    FeedItem& item = parsed.item;
    if (log_line.kind == LineKind::comment) {
        if (line.starts_with(host_line_prefix)) {
            // The rest of the line becomes the host of every item that follows, until the next
            // host line.
            context.host = line.substr(host_line_prefix.size());
        } else if (line == reconnection_line) {
            ++context.reconnections_total;
            parsed.kind = FeedLine::reconnection;
            item = {FeedEvent::reconnection,
                    {},
                    0,
                    context.previous.value_or(Instant{0, 0}),
                    context.host,
                    context.records_total,
                    context.reconnections_total};
        }
        return parsed;
    }
    // Each stamp is read against the instant before it and then becomes the previous one for the
    // next line, so lines must be fed in their order.
    const Instant time = local_instant(log_line.record.stamp, context.previous);
    context.previous = time;
    ++context.records_total;
    parsed.kind = FeedLine::record;
    item = {FeedEvent::record,
            log_line.record,
            below_zero_read(log_line.record.temperature_tenths),
            time,
            context.host,
            context.records_total,
            context.reconnections_total};
    // Only a record gets a position. For the other kinds it stays value-initialised.
    parsed.position = {time.utc, line_hash(line)};
    return parsed;
}
