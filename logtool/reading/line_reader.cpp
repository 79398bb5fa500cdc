// SPDX-License-Identifier: MIT
#include "logtool/reading/line_reader.h"

#include "logtool/common/printable.h"
#include "logtool/reading/line_splitter.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

constexpr std::string_view reconnection_line = "# closed for retry";

// Counts carried on from a state file may start anywhere: at the top they
// stay there rather than wrap.
void count(std::int64_t& total) {
    if (total < std::numeric_limits<std::int64_t>::max()) {
        ++total;
    }
}

} // namespace

bool operator==(const Position& a, const Position& b) {
    return a.utc == b.utc && a.hash == b.hash;
}

std::uint64_t line_hash(std::string_view line) {
    return std::accumulate(line.begin(), line.end(), std::uint64_t{14695981039346656037ULL},
                           [](std::uint64_t hash, char c) {
                               return (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
                           });
}

LineReader::LineReader(bool raw_temperature, bool with_positions, std::size_t remembered)
    : raw_temperature_(raw_temperature), with_positions_(with_positions), read_(remembered) {}

void LineReader::begin_file() {
    overlapping_ = !read_.empty();
    repeating_ = false;
    read_.begin_file();
}

void LineReader::read_again() {
    resume_ = last_handed_;
    taken_after_ = reconnections_since_record_;
}

void LineReader::resume_after(const Progress& progress) {
    set_host(progress.host);
    entry_.records_total = progress.records_total;
    entry_.reconnections_total = progress.reconnections_total;
    resume_ = progress.last;
    taken_after_ = progress.events_after;
}

void LineReader::after_records(const Instant& time, const Position& position,
                               std::span<const RecordKey> records) {
    read_.remember(records);
    previous_ = time;
    last_handed_ = position;
    comment_since_record_ = false;
    reconnections_since_record_ = 0;
}

// A host name goes into JSON, topics, tags and labels: well-formed UTF-8
// only, and no longer than a host name can be, so that a hostile host line
// can neither stop a sink nor be repeated at length in every record.
void LineReader::set_host(std::string_view raw) {
    std::string host = printable_text(raw);
    if (host.size() > longest_host) {
        std::size_t end = longest_host;
        while (end > 0 && (static_cast<unsigned char>(host[end]) & 0xc0) == 0x80) {
            --end;
        }
        host.resize(end);
    }
    entry_.host = std::move(host);
}

LineClass LineReader::skip(std::string_view line, std::string_view problem) {
    problem_ = problem;
    shaped_like_record_ =
        !line.empty() && line[0] >= '0' && line[0] <= '9' && std::ranges::count(line, ';') >= 4;
    return LineClass::skipped;
}

LineClass LineReader::take_comment(std::string_view line) {
    comment_since_record_ = true;
    if (line.starts_with(host_line_prefix)) {
        set_host(line.substr(host_line_prefix.size()));
        return LineClass::comment;
    }
    if (line != reconnection_line) {
        return LineClass::comment;
    }
    ++reconnections_since_record_;
    if (repeating_ || resume_) {
        return LineClass::repeated;
    }
    if (reconnections_to_pass_ > 0) {
        --reconnections_to_pass_;
        return LineClass::repeated;
    }
    entry_.kind = EntryKind::reconnection;
    entry_.time = previous_.value_or(Instant{0, 0});
    count(entry_.reconnections_total);
    ++entry_.serial;
    return LineClass::reconnection;
}

// While resuming: whether the record is one that the earlier reading read,
// up to the last one it took, which is found by its position. The first
// record later than that one's instant is new, should that one be gone.
bool LineReader::passes_over(const Instant& time, std::string_view line) {
    const Position position{time.utc, with_positions_ ? line_hash(line) : 0};
    const bool found = position == *resume_;
    if (!found && time.utc > resume_->utc) {
        resume_.reset();
        return false;
    }
    last_handed_ = position;
    if (found) {
        resume_.reset();
        reconnections_to_pass_ = taken_after_;
    }
    return true;
}

// At a file's start: whether the record is one that the file repeats. The
// first that is not ends the repeats; where it lies before the record read
// last, the clock was set back.
bool LineReader::overlaps(const Instant& time, const RecordKey& key) {
    if (read_.repeats(key)) {
        return true;
    }
    overlapping_ = false;
    if (previous_ && time.utc < previous_->utc) {
        went_back_from_ = previous_;
    }
    return false;
}

LineClass LineReader::take(std::string_view line) {
    if (line.size() > longest_line) {
        return skip(line, "line of more than 4096 bytes");
    }
    const LogLine parsed = parse_log_line(line);
    if (parsed.kind == LineKind::malformed) {
        return skip(line, parsed.problem);
    }
    if (parsed.kind == LineKind::comment) {
        return take_comment(line);
    }
    const Instant time = local_instant(parsed.record.stamp, previous_, cache_);
    const int tenths = raw_temperature_ ? parsed.record.temperature_tenths
                                        : below_zero_read(parsed.record.temperature_tenths);
    const RecordKey key{time.utc, parsed.record.light, static_cast<std::int16_t>(tenths),
                        parsed.record.saturated};
    went_back_from_.reset();
    const bool after_any = last_handed_.has_value();
    const bool after_comment = comment_since_record_;
    const int reconnections = reconnections_since_record_;
    comment_since_record_ = false;
    reconnections_since_record_ = 0;
    reconnections_to_pass_ = 0;
    if (resume_ && passes_over(time, line)) {
        previous_ = time;
        repeating_ = false;
        read_.remember(key);
        return LineClass::repeated;
    }
    repeating_ = overlapping_ && overlaps(time, key);
    previous_ = time;
    if (repeating_) {
        return LineClass::repeated;
    }
    read_.remember(key);
    entry_.kind = EntryKind::record;
    entry_.record = parsed.record;
    entry_.record.temperature_tenths = tenths;
    entry_.time = time;
    entry_.position = {time.utc, with_positions_ ? line_hash(line) : 0};
    entry_.after_comment = after_comment && after_any;
    entry_.reconnections = after_any ? reconnections : 0;
    count(entry_.records_total);
    ++entry_.serial;
    last_handed_ = entry_.position;
    return LineClass::record;
}
