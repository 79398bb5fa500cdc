// SPDX-License-Identifier: MIT
#include "logtool/chart/chart_reduction.h"

#include <algorithm>

namespace {

// Rounds toward minus infinity for a positive divisor, so instants before 1970 land in the bucket
// below: -3 / 2 gives -1 with remainder -1, hence -2.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

void take_darkest(std::optional<ChartPoint>& darkest, const std::optional<ChartPoint>& other) {
    if (other && (!darkest || other->light < darkest->light)) {
        darkest = other;
    }
}

void take_brightest(std::optional<ChartPoint>& brightest, const std::optional<ChartPoint>& other) {
    if (other && (!brightest || other->light > brightest->light)) {
        brightest = other;
    }
}

// A piece of one reading, in Piece's field order: the reading is its own first, last, coldest and
// warmest. It is darkest and brightest only with a known light, and brightest_ordinary only when
// known and not saturated.
Piece piece_of(const LogEntry& entry, std::int64_t x, std::int64_t bucket, bool break_before) {
    const Record& record = entry.record;
    const ChartPoint point{x, record.temperature_tenths, record.light};
    const std::optional<ChartPoint> known = record.light >= 0 ? std::optional{point} : std::nullopt;
    return {bucket,
            break_before,
            false,
            1,
            point,
            point,
            point,
            point,
            known,
            known,
            record.light < 0 ? std::optional{point} : std::nullopt,
            record.saturated ? std::optional{point} : std::nullopt,
            !record.saturated && record.light >= 0 ? std::optional{record.light} : std::nullopt};
}

// Keeps at most three pieces to a bucket: the one that the line before the
// bucket leads into, the one that leads on, and all between as dots.
void limit_bucket(std::vector<Piece>& pieces) {
    const std::size_t n = pieces.size();
    const auto in_last_bucket = [&pieces, n](std::size_t back) {
        return pieces[n - back].bucket == pieces[n - 1].bucket;
    };
    // Runs after each push, so only the newest bucket can hold four. With pieces A, B, C, D in one
    // bucket, B and C merge into one scattered piece and D moves up: A, B+C, D.
    if (n >= 4 && in_last_bucket(4) && in_last_bucket(3) && in_last_bucket(2)) {
        merge_pieces(pieces[n - 3], pieces[n - 2]);
        pieces[n - 3].scattered = true;
        pieces[n - 2] = pieces[n - 1];
        pieces.pop_back();
    }
}

} // namespace

// first stays a's, and ties keep a's extremes because the comparisons are strict; unknown_light
// keeps the earliest one.
void merge_pieces(Piece& a, const Piece& b) {
    a.count += b.count;
    a.last = b.last;
    a.coldest = b.coldest.tenths < a.coldest.tenths ? b.coldest : a.coldest;
    a.warmest = b.warmest.tenths > a.warmest.tenths ? b.warmest : a.warmest;
    take_darkest(a.darkest, b.darkest);
    take_brightest(a.brightest, b.brightest);
    take_brightest(a.saturated, b.saturated);
    a.unknown_light = a.unknown_light ? a.unknown_light : b.unknown_light;
    if (b.brightest_ordinary) {
        a.brightest_ordinary = std::max(a.brightest_ordinary.value_or(0), *b.brightest_ordinary);
    }
}

std::vector<Piece> regroup(std::vector<Piece> pieces,
                           const std::function<std::int64_t(const Piece&)>& bucket_of) {
    std::vector<Piece> merged;
    merged.reserve(pieces.size());
    for (Piece& piece : pieces) {
        piece.bucket = bucket_of(piece);
        // A piece joins the one before only within one bucket, without a break, and when neither
        // is scattered, so dots never absorb a line.
        if (!merged.empty() && merged.back().bucket == piece.bucket && !piece.break_before &&
            !piece.scattered && !merged.back().scattered) {
            merge_pieces(merged.back(), piece);
            continue;
        }
        merged.push_back(piece);
        limit_bucket(merged);
    }
    return merged;
}

void add_to_chart(ChartReduction& chart, const LogEntry& entry) {
    // The first entry seeds the span before the comparisons below.
    if (!chart.previous) {
        chart.earliest = entry.time;
        chart.latest = entry.time;
    }
    chart.earliest = entry.time.utc < chart.earliest.utc ? entry.time : chart.earliest;
    chart.latest = entry.time.utc > chart.latest.utc ? entry.time : chart.latest;
    const std::int64_t x = entry.time.utc;
    const std::int64_t bucket = floor_div(x, chart.bucket_seconds);
    // The first entry always starts a line, so the merge below always finds chart.pieces
    // non-empty.
    bool break_before = true;
    if (chart.previous) {
        const std::int64_t step = entry.time.utc - chart.previous->time.utc;
        // The step enters the median before it is judged against it.
        add_step(chart.steps, step);
        break_before = breaks_at(chart.steps, step, entry.after_comment);
    }
    chart.previous = entry;
    const Piece piece = piece_of(entry, x, bucket, break_before);
    if (!break_before && chart.pieces.back().bucket == bucket) {
        merge_pieces(chart.pieces.back(), piece);
        return;
    }
    chart.pieces.push_back(piece);
    limit_bucket(chart.pieces);
    // Halving bucket numbers equals bucketing by the doubled length: with bucket_seconds 1, x = 5
    // has bucket 5, and floor_div(5, 2) = 2 = floor_div(5, 2 seconds). This repeats until at most
    // most_pieces remain.
    while (chart.pieces.size() > most_pieces) {
        chart.bucket_seconds *= 2;
        chart.pieces = regroup(std::move(chart.pieces),
                               [](const Piece& each) { return floor_div(each.bucket, 2); });
    }
}
