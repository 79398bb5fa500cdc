// SPDX-License-Identifier: MIT
#include "logtool/files/trusted_file.h"

#include "logtool/files/file_descriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open file with its status.
struct OpenFile {
    // The descriptor closes when the OpenFile goes, so an optional holding it owns the file.
    FileDescriptor file;
    struct stat status {};
};

// O_NONBLOCK keeps opening a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal from
// becoming the controlling one; both are then refused as not regular. Without follow_links,
// O_NOFOLLOW makes a symbolic link fail with ELOOP, which is reported as such.
std::optional<OpenFile> open_regular(const std::string& path, bool follow_links,
                                     std::string& problem) {
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
    OpenFile opened{FileDescriptor(open(path.c_str(), flags))};
    if (!opened.file.is_open() || fstat(opened.file.get(), &opened.status) != 0) {
        problem = "cannot read " + path + ": " +
                  (errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(opened.status.st_mode)) {
        problem = "cannot read " + path + ": not a regular file";
        // errno is set so that a caller can tell this failure apart, as it can the others.
        errno = EINVAL;
        return std::nullopt;
    }
    return opened;
}

// The whole text, or nothing after a message when the file holds more than
// limit bytes: a part of it, taken for the whole, would lose what follows.
std::optional<std::string> read_up_to(const OpenFile& file, const std::string& path,
                                      std::size_t limit, std::string& problem) {
    // One byte more than may be there tells a file of limit bytes from a
    // larger one.
    std::string text(limit + 1, '\0');
    std::size_t got = 0;
    // Reads until the buffer is full or the file ends, going on after a signal.
    while (got < text.size()) {
        const ssize_t n = read(file.file.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            problem = "cannot read " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // With limit 10 the buffer holds 11 bytes. Filling all 11 means the file is larger, and the
    // whole read is refused.
    if (got > limit) {
        problem = "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes";
        errno = EFBIG;
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

} // namespace

std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit,
                                             bool follow_links, std::string& problem) {
    const auto file = open_regular(path, follow_links, problem);
    if (!file) {
        return std::nullopt;
    }
    return read_up_to(*file, path, limit, problem);
}

// Links are followed, but the file itself must belong to the effective user or to root, and no one
// else may write it.
std::optional<TrustedText> read_trusted_file(const std::string& path, std::size_t limit,
                                             std::string& problem) {
    const auto file = open_regular(path, true, problem);
    if (!file) {
        return std::nullopt;
    }
    const struct stat& status = file->status;
    if (status.st_uid != geteuid() && status.st_uid != 0) {
        problem = path + " belongs to another user (uid " + std::to_string(status.st_uid) +
                  "): it must be this user's or root's";
        return std::nullopt;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        problem = path + " may be written by others than its owner: chmod go-w " + path;
        return std::nullopt;
    }
    auto text = read_up_to(*file, path, limit, problem);
    if (!text) {
        return std::nullopt;
    }
    // Whether others may read the file is passed on for the caller to judge;
    // readable_secret_problem gives the message for a secret.
    return TrustedText{std::move(*text), (status.st_mode & S_IROTH) != 0};
}

std::string readable_secret_problem(const std::string& path) {
    return path + " holds a password or token and anyone may read it: chmod o-r " + path;
}

// A path that does not exist, or that stat cannot reach, gives false; links are followed.
bool is_other_than_regular(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}
