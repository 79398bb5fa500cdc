// SPDX-License-Identifier: MIT
// Which file of the log the cursor reads: the one to begin with, the next
// one after a rotated copy, and the copy of a log that was truncated.
#include "logtool/follow/cursor.h"
#include "logtool/reading/message.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// The newest file whose first record is no later than the instant; the
// oldest when none is.
std::size_t file_holding(const std::vector<std::string>& files, std::int64_t utc) {
    for (std::size_t i = files.size(); i-- > 0;) {
        const auto first = first_record_utc(files[i]);
        if (first && *first <= utc) {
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
    const std::vector<std::string> files = log_files(path_);
    std::size_t index = files.size() - 1;
    mode_ = Mode::emit;
    if (progress_.last) {
        mode_ = Mode::seek;
        index = file_holding(files, progress_.last->utc);
    } else if (from_start) {
        index = 0;
    } else {
        mode_ = Mode::to_end;
    }
    open_file(files[index]);
}

// Starts a file from its start: a line that the file before broke off is
// not finished here, and records that the file before had are repeated.
void Cursor::open_file(const std::string& path) {
    live_ = path == path_;
    name_ = path;
    buffered_ = 0;
    used_ = 0;
    splitter_.clear();
    lines_.begin_file();
    line_number_ = 0;
    std::string problem;
    if (!file_.open(path, problem) && !live_) {
        report_once(problem + "; going on with the next file");
    }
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
// for afresh, since a rotation may have renamed every file meanwhile.
void Cursor::next_file() {
    const std::vector<std::string> files = log_files(path_);
    std::size_t found = files.size();
    for (std::size_t i = files.size(); i-- > 0 && found == files.size();) {
        if (file_.is_open() ? file_.is(files[i]) : files[i] == name_) {
            found = i;
        }
    }
    if (found + 1 < files.size()) {
        open_file(files[found + 1]);
    } else if (found + 1 == files.size() && file_.is_open() && same_inode(path_, name_)) {
        live_ = true; // the file read was the log itself all along
    } else if (found + 1 == files.size()) {
        open_file(path_);
    } else {
        // Gone: on in the file that holds what comes after the last record
        // read, whose records up to it are then passed over as repeated.
        open_file(files[last_seen_ ? file_holding(files, last_seen_->utc) : 0]);
    }
}

// The log was copied and truncated: its lines after those read are in the
// copy, unless they came after the copy was made.
void Cursor::follow_copy() {
    const std::string fingerprint = file_.fingerprint();
    const std::int64_t offset = file_.offset();
    const std::vector<std::string> files = log_files(path_);
    for (std::size_t i = files.size() - 1; i-- > 0;) {
        if (file_start(files[i], fingerprint.size()) == fingerprint && go_on_in(files[i], offset)) {
            return;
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
