// SPDX-License-Identifier: MIT
#include "logtool/feed/log_source.h"

#include "logtool/feed/feed_line.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace {

// Follows symbolic links, and any stat failure counts as absent.
bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

gzFile gz(void* handle) {
    return static_cast<gzFile>(handle);
}

} // namespace

// Gathers path and its rotated copies path.1, path.2 and so on, each plain or with .gz, and stops
// at the first number with neither. They are returned oldest first: log, log.1, log.2.gz gives
// log.2.gz, log.1, log.
std::vector<std::string> log_files(const std::string& path) {
    std::vector<std::string> files{path};
    for (int n = 1;; ++n) {
        const std::string plain = path + "." + std::to_string(n);
        if (exists(plain)) {
            files.push_back(plain);
        } else if (exists(plain + ".gz")) {
            files.push_back(plain + ".gz");
        } else {
            break;
        }
    }
    return {files.rbegin(), files.rend()};
}

// The moved-from source keeps no descriptor or gzip handle, so its destructor closes nothing.
LogSource::LogSource(LogSource&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)),
      gz_(std::exchange(other.gz_, nullptr)), offset_(other.offset_), inode_(other.inode_),
      device_(other.device_) {}

// The self check keeps a move into itself from closing the file that it would keep.
LogSource& LogSource::operator=(LogSource&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        gz_ = std::exchange(other.gz_, nullptr);
        offset_ = other.offset_;
        inode_ = other.inode_;
        device_ = other.device_;
    }
    return *this;
}

LogSource::~LogSource() {
    close();
}

void LogSource::close() {
    if (gz_ != nullptr) {
        gzclose(gz(gz_)); // closes fd_ as well
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    gz_ = nullptr;
    fd_ = -1;
}

// Any file open before is closed and the read offset restarts at 0. The inode and device are kept
// so that replaced can tell a new file at the same path.
bool LogSource::open(const std::string& path, std::string& problem) {
    close();
    path_ = path;
    offset_ = 0;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd_ < 0 || fstat(fd_, &status) != 0) {
        problem = "cannot read " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    inode_ = status.st_ino;
    device_ = status.st_dev;
    // Only the name decides compression; a .gz file is read through zlib on the same descriptor.
    if (path.ends_with(".gz")) {
        gz_ = gzdopen(fd_, "rb");
        if (gz_ == nullptr) {
            problem = "cannot read " + path + ": out of memory";
            close();
            return false;
        }
    }
    return true;
}

bool LogSource::is_open() const {
    return fd_ >= 0;
}

long LogSource::read(char* buffer, std::size_t size, std::string& problem) {
    long got = 0;
    if (gz_ != nullptr) {
        // For gzip, got counts decompressed bytes, so offset_ is not a position in the file.
        got = gzread(gz(gz_), buffer, static_cast<unsigned>(size));
        if (got < 0) {
            int error = 0;
            problem = path_ + ": " + gzerror(gz(gz_), &error);
        }
    } else {
        do {
            got = ::read(fd_, buffer, size);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            problem = "cannot read " + path_ + ": " + std::strerror(errno);
        }
    }
    // Errors and end of file leave the offset as it was.
    offset_ += got > 0 ? got : 0;
    return got;
}

bool LogSource::truncated() const {
    struct stat status {};
    // Only plain files are checked. A file shorter than what was already read from it was cut, as
    // when a log is emptied in place.
    return gz_ == nullptr && fstat(fd_, &status) == 0 && status.st_size < offset_;
}

bool LogSource::replaced() const {
    struct stat status {};
    if (stat(path_.c_str(), &status) != 0) {
        return false; // gone for a moment while it is moved and made anew
    }
    return status.st_ino != inode_ || status.st_dev != device_;
}

// Reads the first 16 KiB only once. A record that starts past that, or that has no line feed
// within it, is not found, and nullopt results, as it does for an unreadable file.
std::optional<std::int64_t> first_record_utc(const std::string& path) {
    LogSource source;
    std::string problem;
    if (!source.open(path, problem)) {
        return std::nullopt;
    }
    // The start-up comment lines come first; a record follows within a few
    // hundred bytes.
    std::array<char, 1 << 14> buffer{};
    const long got = source.read(buffer.data(), buffer.size(), problem);
    std::string_view text(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    LineContext context;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const ParsedLine parsed = parse_feed_line(text.substr(0, end), context);
        if (parsed.kind == FeedLine::record) {
            return parsed.position.utc;
        }
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}
