// SPDX-License-Identifier: MIT
// A log reduced to what its chart can show, while it is read: for each short
// stretch of time (a bucket, a fraction of a pixel column) and each line that
// passes through it, the first and last readings, the extremes, and whether
// any reading was saturated or had no light value. Memory stays bounded
// whatever the log's length: when there are too many pieces, the buckets
// double in length and their pieces merge.
#pragma once

#include "logtool/reading/log_reader.h"
#include "logtool/reading/step_median.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A reading where the chart places it: x is its instant, in seconds since
// 1970 UTC.
struct ChartPoint {
    std::int64_t x;
    int tenths;
    std::int32_t light; // -1 when unknown

    bool operator==(const ChartPoint&) const = default;
};

// The readings of one line in one bucket; or, merged from several lines
// broken inside one bucket, readings that are drawn as dots (scattered).
struct Piece {
    std::int64_t bucket;
    bool break_before; // the line breaks between the piece before and this one
    bool scattered;
    long count;
    ChartPoint first;
    ChartPoint last;
    ChartPoint coldest;
    ChartPoint warmest;
    std::optional<ChartPoint> darkest;   // of the known light values
    std::optional<ChartPoint> brightest; // likewise
    std::optional<ChartPoint> unknown_light;
    std::optional<ChartPoint> saturated;            // the brightest saturated reading
    std::optional<std::int32_t> brightest_ordinary; // of the readings not saturated
};

struct ChartReduction {
    std::int64_t bucket_seconds = 1;
    std::vector<Piece> pieces;
    StepMedian steps;
    std::optional<LogEntry> previous;
    Instant earliest{};
    Instant latest{};
};

// At most this many pieces are kept.
constexpr std::size_t most_pieces = 9600;

void add_to_chart(ChartReduction& chart, const LogEntry& entry);

// Takes the readings of b into a, which comes before it.
void merge_pieces(Piece& a, const Piece& b);

// The pieces put into the buckets that bucket_of gives, in the same order:
// those of one line that share a bucket become one, and no bucket keeps more
// than three.
std::vector<Piece> regroup(std::vector<Piece> pieces,
                           const std::function<std::int64_t(const Piece&)>& bucket_of);
