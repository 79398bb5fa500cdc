// SPDX-License-Identifier: MIT
#include "logtool/reading/log_source.h"

#include "logtool/reading/feed_line.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

} // namespace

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

bool LogSource::open(const std::string& path, std::string& problem) {
    path_ = path;
    offset_ = 0;
    input_ = open_input(path);
    struct stat status {};
    if (!input_ || fstat(input_->fd, &status) != 0) {
        problem = "cannot read " + path + ": " + std::strerror(errno);
        input_.reset();
        return false;
    }
    inode_ = status.st_ino;
    device_ = status.st_dev;
    return true;
}

bool LogSource::is_open() const {
    return input_ != nullptr;
}

long LogSource::read(char* buffer, std::size_t size, std::string& problem) {
    const InputChunk chunk = read_input(*input_, buffer, size);
    if (chunk.failed) {
        problem = chunk.broken
                      ? path_ + ": broken compressed data (byte " + std::to_string(chunk.offset) +
                            " of the file): " + chunk.problem
                      : "cannot read " + path_ + ": " + chunk.problem;
        return -1;
    }
    offset_ += static_cast<std::int64_t>(chunk.size);
    return static_cast<long>(chunk.size);
}

bool LogSource::truncated() const {
    struct stat status {};
    return !input_->compressed && fstat(input_->fd, &status) == 0 && status.st_size < offset_;
}

bool LogSource::replaced() const {
    struct stat status {};
    if (stat(path_.c_str(), &status) != 0) {
        return false; // gone for a moment while it is moved and made anew
    }
    return status.st_ino != inode_ || status.st_dev != device_;
}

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
