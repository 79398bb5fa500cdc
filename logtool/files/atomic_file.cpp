// SPDX-License-Identifier: MIT
#include "logtool/files/atomic_file.h"

#include "logtool/files/file_descriptor.h"
#include "logtool/files/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failure(const char* what, const std::string& path) {
    return std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
}

// The message for the failed step, after the temporary file is gone; errno
// stays the step's.
std::string discard(const std::string& temporary, const char* what, const std::string& path) {
    std::string error = failure(what, path);
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return error;
}

} // namespace

std::string replace_file(const std::string& path, mode_t mode, const ContentWriter& write) {
    // A name of its own, made only if nothing has it (O_EXCL, and never
    // through a link), so that whoever may write the folder cannot point the
    // write at another file. Messages name the pattern, not the name made:
    // a failure that repeats then reads the same each time.
    const std::string pattern = path + ".XXXXXX";
    std::string temporary = pattern;
    bool written = false;
    int write_errno = 0;
    {
        const FileDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
        if (!file.is_open()) {
            return failure("create", pattern);
        }
        if (fchmod(file.get(), mode) != 0) {
            return discard(temporary, "create", pattern);
        }
        written = write(file.get()) && fsync(file.get()) == 0;
        write_errno = errno;
    }
    if (!written) {
        errno = write_errno;
        return discard(temporary, "write", pattern);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        return discard(temporary, "rename to", path);
    }
    sync_folder_of(path);
    return "";
}

std::string replace_file(const std::string& path, const std::string& content) {
    return replace_file(path, 0644, [&content](int fd) { return write_all(fd, content); });
}
