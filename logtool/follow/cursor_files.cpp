// SPDX-License-Identifier: MIT
// Which file of the log the cursor reads: the one to begin with, the next
// one after a rotated copy, and the copy of a log that was truncated.
#include "logtool/common/message.h"
#include "logtool/follow/cursor.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace {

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
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_ino == second.st_ino && first.st_dev == second.st_dev;
}

} // namespace

void Cursor::begin(const Progress& progress, bool from_start) {
    progress_ = progress;
    lines_.carry_on(progress.host, progress.records_total, progress.reconnections_total);
    if (progress_.last) {
        mode_ = Mode::seek;
        open_holding(progress_.last->utc);
    } else if (from_start) {
        mode_ = Mode::emit;
        open_file(log_files(path_).front());
    } else {
        mode_ = Mode::to_end;
        open_file(path_);
    }
}

// Opens the file that holds the instant. A rotation between looking at a
// file and opening it gives its name to a later file, whose start would
// pass over what comes after the instant: the file opened must be the one
// looked at.
void Cursor::open_holding(std::int64_t utc) {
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

// Starts a file from its start: a line that the file before broke off is
// not finished here, and records that the file before had are repeated.
void Cursor::open_file(const std::string& path) {
    LogSource source;
    std::string problem;
    const bool opened = source.open(path, problem);
    start_file(path, std::move(source));
    if (!opened && !live_) {
        report_once(problem + "; going on with the next file");
    }
}

void Cursor::start_file(const std::string& path, LogSource source) {
    if (skipped_ > skipped_lines_shown) {
        std::fprintf(stderr, "%s%s: %ld more lines skipped\n", message_prefix(), name_.c_str(),
                     skipped_ - skipped_lines_shown);
    }
    skipped_ = 0;
    file_ = std::move(source);
    live_ = path == path_;
    name_ = path;
    buffered_ = 0;
    used_ = 0;
    splitter_.clear();
    lines_.begin_file();
    line_number_ = 0;
}

// Goes on in a copy of the file read so far, after the bytes read: the
// same lines, so the line cut off at the end of the read stays unfinished.
bool Cursor::go_on_in(const std::string& path, std::int64_t offset) {
    std::string problem;
    if (!file_.open(path, problem)) {
        return false;
    }
    live_ = false;
    name_ = path;
    buffered_ = 0;
    used_ = 0;
    bool broken = false;
    while (file_.offset() < offset) {
        const auto left = static_cast<std::size_t>(offset - file_.offset());
        if (file_.read(buffer_.data(), std::min(buffer_.size(), left), problem, broken) <= 0) {
            break;
        }
    }
    return true;
}

// At the end of a file that is not the log itself: the file after it, looked
// for afresh, since a rotation may have renamed every file meanwhile, and
// looked for again when one did so while the next one was being opened.
void Cursor::next_file() {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::vector<std::string> files = log_files(path_);
        const std::size_t found = index_of_current(files);
        if (found + 1 < files.size()) {
            LogSource next;
            std::string problem;
            next.open(files[found + 1], problem);
            const std::vector<std::string> now = log_files(path_);
            const std::size_t still = index_of_current(now);
            if (attempt + 1 < attempts &&
                (!next.is_open() || still + 1 >= now.size() || !next.is(now[still + 1]))) {
                continue;
            }
            start_file(files[found + 1], std::move(next));
            if (!file_.is_open() && !live_) {
                report_once(problem + "; going on with the next file");
            }
        } else if (found + 1 == files.size() && file_.is_open() && same_inode(path_, name_)) {
            live_ = true; // the file read was the log itself all along
        } else if (found + 1 == files.size()) {
            open_file(path_);
        } else if (last_seen_) {
            // Gone: on in the file that holds what comes after the last
            // record read, whose records up to it are then passed over as
            // repeated.
            open_holding(last_seen_->utc);
        } else {
            open_file(files.front());
        }
        return;
    }
}

// Where the file read so far is among the files; their number if gone.
std::size_t Cursor::index_of_current(const std::vector<std::string>& files) const {
    for (std::size_t i = files.size(); i-- > 0;) {
        if (file_.is_open() ? file_.is(files[i]) : files[i] == name_) {
            return i;
        }
    }
    return files.size();
}

// The log was copied and truncated: its lines after those read are in the
// copy, unless they came after the copy was made.
void Cursor::follow_copy() {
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
    std::fprintf(stderr,
                 "%s%s was truncated and no rotated copy holds what followed "
                 "byte %lld of it; going on at its new start\n",
                 message_prefix(), path_.c_str(), static_cast<long long>(offset));
    open_file(path_);
}

void Cursor::report_once(const std::string& message) {
    if (report_lines_ && reported_.insert(message).second) {
        std::fprintf(stderr, "%s%s\n", message_prefix(), message.c_str());
    }
}
