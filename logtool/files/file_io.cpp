// SPDX-License-Identifier: MIT
#include "logtool/files/file_io.h"

#include "logtool/files/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// A write may take only part of text; the rest is written by further calls until none is left.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Everything before the last slash: "logs/a.prom" gives "logs".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void sync_folder_of(const std::string& path) {
    // A folder that cannot be opened or synced is passed over silently.
    const FileDescriptor folder(open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.is_open()) {
        fsync(folder.get());
    }
}
