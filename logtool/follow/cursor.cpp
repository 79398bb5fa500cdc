// SPDX-License-Identifier: MIT
#include "logtool/follow/cursor.h"

#include "logtool/common/excerpt.h"
#include "logtool/common/message.h"

#include <algorithm>
#include <limits>

namespace {

// Enough for a few full batches of any sink, and a bound on memory however
// long a sink stays away.
constexpr std::size_t window = 20000;
// Bytes read in one call at most, so that a long run of bytes without a
// line end (a hole of NULs, a gzip bomb) holds no stop back.
constexpr std::size_t read_share = 8 << 20;
constexpr std::size_t buffer_size = 1 << 16;

// A record line starts with the day and has six fields, each ending in ';'.
bool looks_like_record(std::string_view line) {
    return !line.empty() && line[0] >= '0' && line[0] <= '9' && std::ranges::count(line, ';') >= 4;
}

} // namespace

Cursor::Cursor(std::string path, bool report_lines)
    : path_(std::move(path)), report_lines_(report_lines), buffer_(buffer_size) {}

ReadOutcome Cursor::read(std::string& problem) {
    std::size_t share = read_share;
    for (;;) {
        while (used_ < buffered_ && pending().size() < window) {
            used_ += splitter_.split({buffer_.data() + used_, buffered_ - used_},
                                     [this](std::string_view line, bool) {
                                         handle_line(line);
                                         return pending().size() < window;
                                     });
        }
        if (pending().size() >= window || share == 0) {
            return ReadOutcome::more;
        }
        if (resume_) {
            const auto [path, offset] = *resume_;
            resume_.reset();
            if (!go_on_in(path, offset)) {
                next_file();
            }
            continue;
        }
        if (!file_.is_open()) {
            if (!live_) {
                next_file();
                continue;
            }
            if (!file_.open(path_, problem)) {
                return ReadOutcome::failed;
            }
        }
        if (live_ && file_.rewritten()) {
            follow_copy();
            continue;
        }
        bool broken = false;
        const long got = file_.read(buffer_.data(), buffer_.size(), problem, broken);
        if (got > 0) {
            buffered_ = static_cast<std::size_t>(got);
            used_ = 0;
            share -= std::min(share, buffered_);
            continue;
        }
        if (got < 0 && file_.still_written()) {
            // gzip is still writing the copy: read on in it once it is done.
            resume_.emplace(file_.path(), file_.offset());
            file_.close();
            problem.clear();
            return ReadOutcome::waiting;
        }
        if (got < 0 && live_ && !broken) {
            return ReadOutcome::failed;
        }
        if (got < 0) {
            report_once(problem + " after line " + std::to_string(line_number_) +
                        "; the lines before are kept, going on with the next file");
            problem.clear();
        }
        if (!live_ || got < 0) {
            next_file();
            continue;
        }
        if (mode_ == Mode::to_end) {
            mode_ = Mode::emit;
            progress_.last = last_seen_;
            progress_.host = lines_.entry().host;
        }
        if (file_.replaced()) {
            open_file(path_);
            continue;
        }
        return ReadOutcome::waiting;
    }
}

void Cursor::handle_line(std::string_view line) {
    ++line_number_;
    switch (lines_.take(line)) {
    case LineClass::skipped:
        if (report_lines_ && mode_ == Mode::emit && ++skipped_ <= skipped_lines_shown) {
            const std::string_view problem = lines_.problem();
            // Only a line that looks like a record is quoted: the log may be
            // a link to a file that the journal must not show.
            say("%s:%ld: skipped: %.*s%s", name_.c_str(), line_number_,
                static_cast<int>(problem.size()), problem.data(),
                looks_like_record(line) ? (": " + quote_excerpt(line)).c_str() : "");
        }
        return;
    case LineClass::comment:
    case LineClass::repeated:
        return;
    case LineClass::reconnection:
        if (mode_ == Mode::emit && events_to_skip_ > 0) {
            // Taken before the follower stopped: counted once already.
            --events_to_skip_;
            const LogEntry& entry = lines_.entry();
            lines_.carry_on(entry.host, entry.records_total, entry.reconnections_total - 1);
        } else if (mode_ == Mode::emit) {
            items_.push_back(lines_.entry());
        }
        return;
    case LineClass::record: {
        LogEntry entry = lines_.entry();
        last_seen_ = entry.position;
        if (mode_ == Mode::seek && !seek_past(entry)) {
            return;
        }
        if (mode_ == Mode::emit) {
            items_.push_back(std::move(entry));
        }
        return;
    }
    }
}

// In seek mode: the record taken last ends the seek, and so does the first
// record after its instant when that record is gone from the log. The
// counts go on from those taken. Whether this record is one to forward.
bool Cursor::seek_past(LogEntry& entry) {
    const Position& last = *progress_.last;
    const bool found = entry.position == last;
    if (!found && entry.position.utc <= last.utc) {
        return false;
    }
    mode_ = Mode::emit;
    events_to_skip_ = found ? progress_.events_after : 0;
    entry.records_total = progress_.records_total;
    if (!found && entry.records_total < std::numeric_limits<std::int64_t>::max()) {
        ++entry.records_total;
    }
    entry.reconnections_total = progress_.reconnections_total;
    lines_.carry_on(entry.host, entry.records_total, entry.reconnections_total);
    return !found;
}

void Cursor::take_through(std::uint64_t serial) {
    for (; first_ < items_.size() && items_[first_].serial <= serial; ++first_) {
        const LogEntry& item = items_[first_];
        if (item.kind == EntryKind::record) {
            progress_.last = item.position;
            progress_.events_after = 0;
        } else {
            ++progress_.events_after;
        }
        progress_.records_total = item.records_total;
        progress_.reconnections_total = item.reconnections_total;
        progress_.host = item.host;
    }
    // The taken ones go once they are half of what is kept.
    if (first_ > 0 && first_ * 2 >= items_.size()) {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
}
