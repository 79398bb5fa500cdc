// SPDX-License-Identifier: MIT
#include "logtool/reading/log_source.h"

#include "logtool/reading/line_splitter.h"
#include "logtool/reading/log_reader.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file at path, if there is one.
std::optional<FileId> file_at(const std::string& path) {
    struct stat status {};
    // stat follows a symbolic link, so the identity is that of the file the name leads to.
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileId{status.st_dev, status.st_ino};
}

} // namespace

bool operator==(const FileId& a, const FileId& b) {
    return a.device == b.device && a.inode == b.inode;
}

// logrotate renames the copies from the oldest down while this looks from
// the newest up: a number may be missing for a moment (the copy moved on,
// the one below not yet), and a copy may be seen under two numbers.
std::vector<std::string> log_files(const std::string& path) {
    std::vector<std::string> files{path};
    std::optional<FileId> previous;
    int missing = 0;
    // At least FILE.1 and FILE.2 are always looked for, because the search stops only after two
    // misses in a row.
    for (int n = 1; missing < 2; ++n) {
        const std::string plain = path + "." + std::to_string(n);
        std::optional<FileId> found = file_at(plain);
        std::string name = plain;
        if (!found) {
            name = plain + ".gz";
            found = file_at(name);
        }
        missing = found ? 0 : missing + 1;
        if (found && found != previous) {
            files.push_back(name);
        }
        previous = found;
    }
    return {files.rbegin(), files.rend()};
}

std::optional<std::int64_t> first_record_utc(const std::string& path, FileId* read) {
    Source source{open_regular_input(path), {}, 0};
    struct stat status {};
    // A file that cannot be opened as a regular input, or whose status cannot be read, gives no
    // instant.
    if (!source.file || fstat(source.file->fd, &status) != 0) {
        return std::nullopt;
    }
    if (read != nullptr) {
        *read = {status.st_dev, status.st_ino};
    }
    InputChunk failed{};
    const auto first = first_record(source, nullptr, failed);
    return first ? std::optional(first->utc) : std::nullopt;
}

std::optional<std::string> file_start(const std::string& path, std::size_t size) {
    InputFile input = open_regular_input(path);
    if (!input) {
        return std::nullopt;
    }
    std::string start(size, '\0');
    std::size_t got = 0;
    // A chunk of no bytes ends the loop, so a file shorter than size gives its whole content, and
    // start is cut to what was read.
    while (got < size) {
        const InputChunk chunk = read_input(*input, start.data() + got, size - got);
        if (chunk.size == 0) {
            break;
        }
        got += chunk.size;
    }
    start.resize(got);
    return start;
}

bool LogSource::open(const std::string& path, std::string& problem) {
    close();
    path_ = path;
    input_ = open_regular_input(path);
    struct stat status {};
    if (!input_ || fstat(input_->fd, &status) != 0) {
        // EINVAL here is reported as "not a regular file"; any other errno is given in its
        // standard text.
        problem = "cannot read " + path + ": " +
                  (errno == EINVAL ? "not a regular file" : std::strerror(errno));
        input_.reset();
        return false;
    }
    // The device and inode are kept so that replaced() and is() can tell later whether path still
    // names this file.
    inode_ = status.st_ino;
    device_ = status.st_dev;
    return true;
}

void LogSource::close() {
    input_.reset();
    offset_ = 0;
    fingerprint_.clear();
}

bool LogSource::compressed() const {
    return input_ && input_->compressed;
}

long LogSource::read(char* buffer, std::size_t size, std::string& problem, bool& broken) {
    const InputChunk chunk = read_input(*input_, buffer, size);
    // broken is set on every call, so the caller can tell broken compressed data from other failed
    // reads.
    broken = chunk.broken;
    if (chunk.failed) {
        problem = chunk.broken
                      ? path_ + ": broken compressed data (byte " + std::to_string(chunk.offset) +
                            " of the file): " + chunk.problem
                      : "cannot read " + path_ + ": " + chunk.problem;
        return -1;
    }
    // The first fingerprint_size bytes read are kept; is() and rewritten() compare a file's start
    // against them.
    if (fingerprint_.size() < fingerprint_size) {
        fingerprint_.append(buffer, std::min(chunk.size, fingerprint_size - fingerprint_.size()));
    }
    // offset_ counts the bytes handed on since open(), which rewritten() compares with the file's
    // size.
    offset_ += static_cast<std::int64_t>(chunk.size);
    return static_cast<long>(chunk.size);
}

bool LogSource::is(const std::string& path) const {
    struct stat status {};
    // A different identity can still be the same log, such as a copy: then its start must equal
    // the kept fingerprint, and an empty fingerprint never matches.
    if (stat(path.c_str(), &status) == 0 && status.st_ino == inode_ && status.st_dev == device_) {
        return true;
    }
    return !fingerprint_.empty() && file_start(path, fingerprint_.size()) == fingerprint_;
}

bool LogSource::rewritten() const {
    struct stat status {};
    // A compressed input is never taken as rewritten.
    if (compressed() || fstat(input_->fd, &status) != 0) {
        return false;
    }
    // A file now shorter than the bytes already read was cut down.
    if (status.st_size < offset_) {
        return true;
    }
    std::string start(fingerprint_.size(), '\0');
    const ssize_t got = pread(input_->fd, start.data(), start.size(), 0);
    // The file's current first bytes are read without moving the read position and compared with
    // the kept fingerprint; a failed pread counts as not rewritten.
    return got >= 0 && start.compare(0, static_cast<std::size_t>(got), fingerprint_) != 0;
}

bool LogSource::replaced() const {
    struct stat status {};
    // A name that is absent for a moment is not yet taken as replaced, since the file may only be
    // between its move and its creation anew.
    if (stat(path_.c_str(), &status) != 0) {
        return false; // gone for a moment while it is moved and made anew
    }
    return status.st_ino != inode_ || status.st_dev != device_;
}

bool LogSource::still_written() const {
    struct stat status {};
    constexpr std::time_t recent = 5;
    // A compressed input that ended early, on a file changed less than five seconds ago, is taken
    // as one still being written rather than as broken.
    return compressed() && input_->problem == "unexpected end of file" &&
           fstat(input_->fd, &status) == 0 && std::time(nullptr) - status.st_mtime < recent;
}
