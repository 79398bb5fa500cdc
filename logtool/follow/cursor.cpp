// SPDX-License-Identifier: MIT
#include "logtool/follow/cursor.h"
#include "logtool/reading/excerpt.h"

#include <array>
#include <cstdio>

namespace {

// Enough for a few full batches of any sink, and a bound on memory however
// long a sink stays away.
constexpr std::size_t window = 20000;

} // namespace

Cursor::Cursor(std::string path, bool report_lines)
    : path_(std::move(path)), report_lines_(report_lines) {}

void Cursor::begin(const Progress& progress, bool from_start) {
    progress_ = progress;
    from_start_ = from_start;
    relocate();
    if (!progress_.last && !from_start_) {
        mode_ = Mode::to_end;
    }
}

// Starts reading anew from the progress: at the start, and when the log was
// truncated under what was pending.
void Cursor::relocate() {
    files_ = log_files(path_);
    file_index_ = from_start_ ? 0 : files_.size() - 1;
    mode_ = Mode::emit;
    if (progress_.last) {
        mode_ = Mode::seek;
        file_index_ = 0;
        for (std::size_t i = files_.size(); i-- > 0;) {
            const auto first = first_record_utc(files_[i]);
            if (first && *first <= progress_.last->utc) {
                file_index_ = i;
                break;
            }
        }
    }
    source_ = LogSource();
    carry_.clear();
    line_number_ = 0;
    context_ = LineContext{};
    context_.host = progress_.host;
    context_.records_total = progress_.records_total;
    context_.reconnections_total = progress_.reconnections_total;
    items_.clear();
    positions_.clear();
}

bool Cursor::open_current(std::string& problem) {
    const bool live = file_index_ + 1 == files_.size();
    if (source_.open(files_[file_index_], problem)) {
        return true;
    }
    if (!live) {
        std::fprintf(stderr, "picdem-log follow: %s, skipped\n", problem.c_str());
        ++file_index_;
    }
    problem.clear();
    return false;
}

bool Cursor::read(std::string& problem) {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        std::size_t used = 0;
        for (std::size_t end = carry_.find('\n');
             end != std::string::npos && items_.size() < window; end = carry_.find('\n', used)) {
            handle_line(std::string_view(carry_).substr(used, end - used));
            used = end + 1;
        }
        carry_.erase(0, used);
        if (items_.size() >= window) {
            return true;
        }
        if (!source_.is_open() && !open_current(problem)) {
            if (!problem.empty() || file_index_ + 1 == files_.size()) {
                return problem.empty();
            }
            continue;
        }
        const long got = source_.read(buffer.data(), buffer.size(), problem);
        if (got < 0) {
            return false;
        }
        if (got > 0) {
            carry_.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (file_index_ + 1 < files_.size()) {
            // A copy's unfinished last line was finished in the next file.
            carry_.clear();
            source_ = LogSource();
            ++file_index_;
            line_number_ = 0;
            continue;
        }
        if (mode_ == Mode::to_end) {
            mode_ = Mode::emit;
            progress_.last = last_seen_;
            progress_.host = context_.host;
        }
        if (source_.truncated()) {
            relocate();
            continue;
        }
        if (source_.replaced()) {
            carry_.clear();
            files_ = {path_};
            file_index_ = 0;
            source_ = LogSource();
            line_number_ = 0;
            continue;
        }
        return true;
    }
}

void Cursor::handle_line(std::string_view line) {
    ++line_number_;
    ParsedLine parsed = parse_feed_line(line, context_);
    switch (parsed.kind) {
    case FeedLine::malformed:
        if (report_lines_ && mode_ == Mode::emit) {
            std::fprintf(stderr, "picdem-log follow: %s:%ld: skipped: %.*s: %s\n",
                         files_[file_index_].c_str(), line_number_,
                         static_cast<int>(parsed.problem.size()), parsed.problem.data(),
                         quote_excerpt(line).c_str());
        }
        return;
    case FeedLine::other:
        return;
    case FeedLine::reconnection:
        if (mode_ == Mode::emit && events_to_skip_ > 0) {
            --events_to_skip_;
            --context_.reconnections_total;
        } else if (mode_ == Mode::emit) {
            items_.push_back(std::move(parsed.item));
            positions_.push_back({});
        }
        return;
    case FeedLine::record:
        last_seen_ = parsed.position;
        if (mode_ == Mode::seek && !seek_past(parsed)) {
            return;
        }
        if (mode_ == Mode::emit) {
            items_.push_back(std::move(parsed.item));
            positions_.push_back(parsed.position);
        }
        return;
    }
}

// In seek mode: the record taken last ends the seek, and so does the first
// record after its instant when that record is gone from the log. The
// counts go on from those taken. Whether this record is one to forward.
bool Cursor::seek_past(ParsedLine& parsed) {
    const Position& last = *progress_.last;
    const bool found = parsed.position == last;
    if (!found && parsed.position.utc <= last.utc) {
        return false;
    }
    mode_ = Mode::emit;
    events_to_skip_ = found ? progress_.events_after : 0;
    context_.records_total = progress_.records_total + (found ? 0 : 1);
    context_.reconnections_total = progress_.reconnections_total;
    parsed.item.records_total = context_.records_total;
    parsed.item.reconnections_total = context_.reconnections_total;
    return !found;
}

void Cursor::take(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const FeedItem& item = items_[i];
        if (item.event == FeedEvent::record) {
            progress_.last = positions_[i];
            progress_.events_after = 0;
        } else {
            ++progress_.events_after;
        }
        progress_.records_total = item.records_total;
        progress_.reconnections_total = item.reconnections_total;
        progress_.host = item.host;
    }
    const auto taken = static_cast<std::ptrdiff_t>(count);
    items_.erase(items_.begin(), items_.begin() + taken);
    positions_.erase(positions_.begin(), positions_.begin() + taken);
}
