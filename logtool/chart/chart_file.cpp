// SPDX-License-Identifier: MIT
#include "logtool/chart/chart_file.h"

#include "logtool/common/message.h"
#include "logtool/files/atomic_file.h"
#include "logtool/files/file_descriptor.h"
#include "logtool/files/file_io.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool copy_all(int from, int to) {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (!write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

// A copy of drawn, with its permissions, put in target's place as
// replace_file puts a file, for a target on another file system.
bool copy_into_place(const std::string& drawn, const std::string& target) {
    const FileDescriptor from(open(drawn.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!from.is_open() || fstat(from.get(), &status) != 0) {
        return false;
    }
    return replace_file(target, status.st_mode & 07777,
                        [&from](int to) { return copy_all(from.get(), to); })
        .empty();
}

// Makes the chart that gnuplot wrote durable, so that a crash after the
// rename cannot leave an empty file in the old chart's place.
// False with errno as the failed open or fsync left it, which closing the
// file may not change.
bool sync_file(const std::string& path) {
    int error = 0;
    {
        const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.is_open() && fsync(file.get()) == 0) {
            return true;
        }
        error = errno;
    }
    errno = error;
    return false;
}

// Renames drawn over target, on one file system, and makes the rename last.
bool move_into_place(const std::string& drawn, const std::string& target) {
    if (!sync_file(drawn) || rename(drawn.c_str(), target.c_str()) != 0) {
        return false;
    }
    sync_folder_of(target);
    return true;
}

// The file that the chart replaces: target, or the regular file that a
// symbolic link there points to; nothing, with errno set, for any other.
std::optional<std::string> file_to_replace(const std::string& target) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0) {
        return errno == ENOENT ? std::optional(target) : std::nullopt;
    }
    if (S_ISREG(status.st_mode)) {
        return target;
    }
    std::array<char, PATH_MAX> resolved{};
    if (S_ISLNK(status.st_mode) && stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        realpath(target.c_str(), resolved.data()) != nullptr) {
        return std::string(resolved.data());
    }
    errno = EINVAL;
    return std::nullopt;
}

} // namespace

bool chart_complete(const std::string& path, ChartFormat format) {
    std::ifstream file(path, std::ios::binary);
    const std::string chart{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const bool complete =
        format == ChartFormat::png
            ? chart.starts_with("\x89PNG\r\n\x1a\n") &&
                  chart.ends_with(std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12))
            : chart.starts_with("<?xml") &&
                  chart.substr(0, chart.find_last_not_of(" \t\r\n") + 1).ends_with("</svg>");
    if (!complete) {
        say("gnuplot left the chart incomplete (is TMPDIR's disk full?)");
    }
    return complete;
}

bool place_chart(const std::string& drawn, const std::string& target) {
    const std::optional<std::string> replaced = file_to_replace(target);
    if (!replaced && errno == EINVAL) {
        say("cannot write %s: neither a regular file nor a link to one", target.c_str());
        return false;
    }
    if (replaced && (move_into_place(drawn, *replaced) ||
                     (errno == EXDEV && copy_into_place(drawn, *replaced)))) {
        return true;
    }
    say("cannot write %s: %s", target.c_str(), std::strerror(errno));
    return false;
}
