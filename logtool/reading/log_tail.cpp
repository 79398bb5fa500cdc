// SPDX-License-Identifier: MIT
#include "logtool/reading/log_tail.h"

#include "logtool/common/excerpt.h"
#include "logtool/common/message.h"
#include "logtool/time/local_time.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace {

// Enough for a few full batches of any sink, and a bound on memory however
// long a sink stays away.
constexpr std::size_t window = 20000;
// Bytes read in one call at most, so that a long run of bytes without a
// line end (a hole of NULs, a gzip bomb), or a large log read at the start
// by a slow machine, holds no stop back: serve ends within 2 s of a signal.
constexpr std::size_t read_share = 1 << 20;
// Enough for logrotate to finish renaming the copies, a few system calls.
constexpr int attempts = 5;

// The newest file whose first record is no later than the instant, and in
// read the file that record was read from; the oldest when none is.
std::size_t file_holding(const std::vector<std::string>& files, std::int64_t utc,
                         std::optional<FileId>& read) {
    for (std::size_t i = files.size(); i-- > 0;) {
        FileId id;
        const auto first = first_record_utc(files[i], &id);
        if (first && *first <= utc) {
            read = id;
            return i;
        }
    }
    return 0;
}

bool same_inode(const std::string& a, const std::string& b) {
    const std::optional<FileId> first = file_at(a);
    return first && first == file_at(b);
}

} // namespace

LogTail::LogTail(std::string log, TailOptions options)
    : path_(std::move(log)), options_(options),
      lines_(options.raw_temperature, options.with_positions, options.remembered),
      buffer_(chunk_size) {}

void LogTail::begin(const Progress& progress, bool from_start) {
    progress_ = progress;
    lines_.resume_after(progress);
    to_end_ = !progress.last && !from_start;
    if (progress.last) {
        open_holding(progress.last->utc);
    } else {
        open_file(from_start ? log_files(path_).front() : path_);
    }
}

ReadOutcome LogTail::read(const EntryHandler& on_entry, std::string& problem) {
    on_entry_ = &on_entry;
    return read_on(problem);
}

ReadOutcome LogTail::read(std::string& problem) {
    on_entry_ = nullptr;
    return read_on(problem);
}

// Each step leaves the reading where the next one goes on: lines to hand
// on, a file to read from, or the end of the log for now.
ReadOutcome LogTail::read_on(std::string& problem) {
    go_on_ = on_entry_ != nullptr || pending().size() < window;
    std::size_t share = read_share;
    for (;;) {
        split_buffered();
        if (!go_on_ || share == 0) {
            return ReadOutcome::more;
        }
        if (!at_file_to_read()) {
            continue;
        }
        if (!file_.is_open() && !open_live(problem)) {
            return ReadOutcome::failed;
        }
        const long got = fill_buffer();
        share -= std::min(share, static_cast<std::size_t>(std::max(got, 0L)));
        if (got <= 0) {
            if (const std::optional<ReadOutcome> outcome = after_last_bytes(got, problem)) {
                return *outcome;
            }
        }
    }
}

// Moves on from a file that is done with: on in a copy that gzip has
// finished, to the file after a copy, into the copy of a truncated log.
// Whether file_, or the log itself once opened, is the file to read now.
bool LogTail::at_file_to_read() {
    if (resume_) {
        resume_copy();
        return false;
    }
    if (!file_.is_open() && !live_) {
        next_file();
        return false;
    }
    if (live_ && file_.is_open() && file_.rewritten()) {
        follow_copy();
        return false;
    }
    return true;
}

// After what the file holds now, or where reading it failed (got < 0): the
// outcome of the reading, or nothing to go on with another file.
std::optional<ReadOutcome> LogTail::after_last_bytes(long got, std::string& problem) {
    if (got < 0 && file_.still_written()) {
        wait_for_gzip();
        return ReadOutcome::waiting;
    }
    if (got < 0 && live_ && !file_.broken()) {
        problem = "cannot read " + path_ + ": " + file_.problem();
        return ReadOutcome::failed;
    }
    if (got < 0) {
        file_read_.broken = true;
        report_once(failure());
    }
    if (got < 0 || !live_) {
        at_end_ = got == 0;
        next_file();
        return std::nullopt;
    }
    return at_end_of_log() ? std::optional(ReadOutcome::waiting) : std::nullopt;
}

// The common case, a record handed on, inline: the loop over the lines of
// a file is what costs.
inline void LogTail::take_line(std::string_view line, bool has_line_end) {
    ++file_read_.lines;
    const LineClass taken = lines_.take(line);
    if (taken == LineClass::record && !to_end_) {
        ++file_read_.records;
        if (lines_.went_back_from()) [[unlikely]] {
            report_going_back(*lines_.went_back_from());
        }
        hand_on(lines_.entry());
    } else if (taken == LineClass::skipped) {
        report_skipped(line, has_line_end);
    } else if (taken == LineClass::reconnection && !to_end_ && options_.reconnections) {
        hand_on(lines_.entry());
    }
}

inline void LogTail::hand_on(const LogEntry& entry) {
    if (on_entry_ != nullptr) {
        (*on_entry_)(entry);
    } else {
        into_window(entry);
    }
}

void LogTail::into_window(const LogEntry& entry) {
    items_.push_back(entry);
    go_on_ = pending().size() < window;
}

void LogTail::split_buffered() {
    while (go_on_ && used_ < buffered_) {
        used_ += splitter_.split({buffer_.data() + used_, buffered_ - used_},
                                 [this](std::string_view line, bool) {
                                     take_line(line, true);
                                     return go_on_;
                                 });
    }
}

long LogTail::fill_buffer() {
    const long got = file_.read(buffer_.data(), buffer_.size());
    buffered_ = static_cast<std::size_t>(std::max(got, 0L));
    used_ = 0;
    return got;
}

// What was read before, by an earlier reading or before the start, was
// reported then, if at all.
void LogTail::report_skipped(std::string_view line, bool has_line_end) {
    if (to_end_ || lines_.resuming() || ++file_read_.skipped > skipped_lines_shown ||
        !options_.report_lines) {
        return;
    }
    const std::string_view problem = lines_.problem();
    const bool quoted = options_.quote_any_line || lines_.shaped_like_record();
    say("%s:%ld: skipped%s: %.*s%s", file_read_.name.c_str(), file_read_.lines,
        has_line_end ? "" : " (last line, no line end)", static_cast<int>(problem.size()),
        problem.data(), quoted ? (": " + quote_excerpt(line)).c_str() : "");
}

// Once, where it happens: a sink or a chart shows records out of time order.
void LogTail::report_going_back(const Instant& from) {
    if (!options_.report_lines) {
        return;
    }
    say("%s:%ld: time went back from %s to %s: new records, not those of an overlapping copy",
        file_read_.name.c_str(), file_read_.lines, date_clock_text(wall_clock(from), true).c_str(),
        date_clock_text(wall_clock(lines_.entry().time), true).c_str());
}

// Of a file that broke off: where, and why.
std::string LogTail::failure() const {
    const std::string line = std::to_string(file_read_.lines);
    const std::string byte = std::to_string(file_.file_offset());
    return file_.broken()
               ? file_read_.name + ": broken compressed data after line " + line + " (byte " +
                     byte + " of the file): " + file_.problem() + "; the records before are kept"
               : "cannot read " + file_read_.name + " after line " + line + " (byte " + byte +
                     "): " + file_.problem();
}

bool LogTail::open_live(std::string& problem) {
    if (file_.open_regular(path_)) {
        return true;
    }
    problem = cannot_open(path_, errno);
    return false;
}

// At the end of the log itself for now: what it held at the start is passed
// over, and a log moved away and made anew is read from its start. Whether
// there is nothing more to read.
bool LogTail::at_end_of_log() {
    if (to_end_) {
        to_end_ = false;
        progress_.last = lines_.last_handed();
        progress_.host = host();
    }
    if (file_.replaced()) {
        open_file(path_);
        return false;
    }
    return true;
}

// gzip is still writing the copy: read on in it once it is done.
void LogTail::wait_for_gzip() {
    resume_.emplace(file_.path(), file_.offset());
    file_.close();
}

void LogTail::resume_copy() {
    const auto [path, offset] = *resume_;
    resume_.reset();
    if (!go_on_in(path, offset)) {
        next_file();
    }
}

void LogTail::take_through(std::uint64_t serial) {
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

InputSummary LogTail::read_input(InputFile input, const std::string& name, bool grows,
                                 const EntryHandler& on_entry) {
    on_entry_ = &on_entry;
    go_on_ = true;
    start_file(name, std::move(input), false);
    long got = 0;
    do {
        split_buffered();
        got = fill_buffer();
    } while (got > 0);
    if (got < 0) {
        file_read_.broken = true;
        if (options_.report_lines) {
            say("%s", failure().c_str());
        }
    }
    at_end_ = got == 0 && !grows;
    return end_file();
}

// Starts a file from its start: a line that the file before broke off is
// not finished here, and records that the file before had are repeated.
void LogTail::open_file(const std::string& path) {
    InputFile input;
    const bool opened = input.open_regular(path);
    const int why = errno;
    start_file(path, std::move(input), path == path_);
    if (!opened && !live_) {
        report_once(cannot_open(path, why));
    }
}

void LogTail::start_file(const std::string& name, InputFile input, bool live) {
    end_file();
    file_ = std::move(input);
    live_ = live;
    file_read_ = InputSummary{};
    file_read_.name = name;
    buffered_ = 0;
    used_ = 0;
    splitter_.clear();
    lines_.begin_file();
}

// A copy read to its end gives its last line without a line end, as a mode
// reads it; the skipped lines not reported are counted. Gives what the file
// came to.
InputSummary LogTail::end_file() {
    if (at_end_) {
        at_end_ = false;
        splitter_.finish([this](std::string_view line, bool has_line_end) {
            take_line(line, has_line_end);
            return true;
        });
    }
    if (options_.report_lines && file_read_.skipped > skipped_lines_shown) {
        say("%s: %ld more lines skipped", file_read_.name.c_str(),
            file_read_.skipped - skipped_lines_shown);
    }
    file_read_.fingerprint = file_.fingerprint();
    if (on_file_left_) {
        on_file_left_(file_read_, !live_ && file_.is_open());
    }
    file_.close();
    return std::exchange(file_read_, InputSummary{});
}

// Opens the file that holds the instant. A rotation between looking at a
// file and opening it gives its name to a later file, whose start would
// pass over what comes after the instant: the file opened must be the one
// looked at.
void LogTail::open_holding(std::int64_t utc) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::vector<std::string> files = log_files(path_);
        std::optional<FileId> holding;
        open_file(files[file_holding(files, utc, holding)]);
        // Without a file that holds the instant, the oldest one, if it still is.
        if (file_.is_open() &&
            (holding ? file_.id() == *holding : file_.is(log_files(path_).front()))) {
            return;
        }
    }
}

// At the end of a file that is not the log itself: the file after it, looked
// for afresh, since a rotation may have renamed every file meanwhile, and
// looked for again when one did so while the next one was being opened.
void LogTail::next_file() {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::vector<std::string> files = log_files(path_);
        const std::size_t found = index_of_current(files);
        if (found + 1 < files.size()) {
            InputFile next;
            const bool opened = next.open_regular(files[found + 1]);
            const int why = errno;
            const std::vector<std::string> now = log_files(path_);
            const std::size_t still = index_of_current(now);
            if (attempt + 1 < attempts &&
                (!opened || still + 1 >= now.size() || !next.is(now[still + 1]))) {
                continue;
            }
            start_file(files[found + 1], std::move(next), files[found + 1] == path_);
            if (!opened && !live_) {
                report_once(cannot_open(files[found + 1], why));
            }
        } else if (found + 1 == files.size() && file_.is_open() &&
                   same_inode(path_, file_read_.name)) {
            live_ = true; // the file read was the log itself all along
            at_end_ = false;
        } else if (found + 1 == files.size()) {
            open_file(path_);
        } else if (const std::optional<Position>& last = lines_.last_handed()) {
            // Gone: on in the file that holds what comes after the last
            // record read, whose records up to it are then passed over as
            // repeated.
            open_holding(last->utc);
            lines_.read_again();
        } else {
            open_file(files.front());
        }
        return;
    }
}

// Where the file read so far is among the files, by its inode or else by
// its first bytes; their number if gone.
std::size_t LogTail::index_of_current(const std::vector<std::string>& files) const {
    const auto at = [&files](const auto& is_current) {
        for (std::size_t i = files.size(); i-- > 0;) {
            if (is_current(files[i])) {
                return i;
            }
        }
        return files.size();
    };
    if (!file_.is_open()) {
        return at([this](const std::string& file) { return file == file_read_.name; });
    }
    const std::size_t by_inode =
        at([this](const std::string& file) { return file_at(file) == file_.id(); });
    return by_inode < files.size() ? by_inode
                                   : at([this](const std::string& file) { return file_.is(file); });
}

// The log was copied and truncated: its lines after those read are in the
// copy, unless they came after the copy was made.
void LogTail::follow_copy() {
    const std::string fingerprint = file_.fingerprint();
    const std::int64_t offset = file_.offset();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::vector<std::string> files = log_files(path_);
        for (std::size_t i = files.size() - 1; i-- > 0;) {
            if (file_start(files[i], fingerprint.size()) != fingerprint ||
                !go_on_in(files[i], offset)) {
                continue;
            }
            // The copy looked at, not a later one renamed to its name since.
            if (file_.fingerprint().starts_with(
                    std::string_view(fingerprint).substr(0, file_.fingerprint().size()))) {
                return;
            }
            break;
        }
    }
    say("%s was truncated and no rotated copy holds what followed byte %lld of it; going on at "
        "its new start",
        path_.c_str(), static_cast<long long>(offset));
    open_file(path_);
}

// Goes on in a copy of the file read so far, after the bytes read: the
// same lines, so the line cut off at the end of the read stays unfinished.
bool LogTail::go_on_in(const std::string& path, std::int64_t offset) {
    if (!file_.open_regular(path)) {
        return false;
    }
    live_ = false;
    file_read_.name = path;
    buffered_ = 0;
    used_ = 0;
    while (file_.offset() < offset) {
        const auto left = static_cast<std::size_t>(offset - file_.offset());
        if (file_.read(buffer_.data(), std::min(buffer_.size(), left)) <= 0) {
            break;
        }
    }
    return true;
}

void LogTail::report_once(const std::string& message) {
    if (options_.report_lines && reported_.insert(message).second) {
        say("%s", message.c_str());
    }
}
