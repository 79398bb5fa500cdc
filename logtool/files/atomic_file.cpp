// SPDX-License-Identifier: MIT
#include "logtool/files/atomic_file.h"

#include "logtool/files/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failure(const char* what, const std::string& path) {
    return std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
}

} // namespace

std::string replace_file(const std::string& path, const std::string& content) {
    // A name of its own, made only if nothing has it (O_EXCL, and never
    // through a link), so that whoever may write the folder cannot point the
    // write at another file.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return failure("create", path + ".XXXXXX");
    }
    // Readable by all: node_exporter runs as a user of its own.
    if (fchmod(fd, 0644) != 0) {
        std::string error = failure("create", temporary);
        close(fd);
        unlink(temporary.c_str());
        return error;
    }
    const bool written = write_all(fd, content) && fsync(fd) == 0;
    const int saved_errno = errno;
    close(fd);
    if (!written) {
        errno = saved_errno;
        std::string error = failure("write", temporary);
        unlink(temporary.c_str());
        return error;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        std::string error = failure("rename to", path);
        unlink(temporary.c_str());
        return error;
    }
    // The rename itself lasts only once the folder is on disk.
    const int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return "";
}
