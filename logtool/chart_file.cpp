#include "logtool/chart_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor at the end of its scope.
struct FileDescriptor {
    int fd;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

bool copy_all(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = write(to, buffer + done, std::size_t(got - done));
            if (wrote < 0 && errno != EINTR) {
                return false;
            }
            done += wrote > 0 ? wrote : 0;
        }
    }
}

// The folder of a path, with its last "/".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A copy of drawn next to target, with drawn's permissions, made durable
// before it replaces target so that a crash leaves the old chart or the new.
bool copy_into_place(const std::string& drawn, const std::string& target) {
    const FileDescriptor from{open(drawn.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (from.fd < 0 || fstat(from.fd, &status) != 0) {
        return false;
    }
    std::string copy = folder_of(target) + ".picdem-log.XXXXXX";
    const FileDescriptor to{mkostemp(copy.data(), O_CLOEXEC)};
    if (to.fd < 0) {
        return false;
    }
    if (fchmod(to.fd, status.st_mode & 07777) == 0 && copy_all(from.fd, to.fd) &&
        fsync(to.fd) == 0 && rename(copy.c_str(), target.c_str()) == 0) {
        return true;
    }
    const int saved = errno;
    unlink(copy.c_str());
    errno = saved;
    return false;
}

} // namespace

bool place_chart(const std::string& drawn, const std::string& target) {
    if (rename(drawn.c_str(), target.c_str()) == 0 ||
        (errno == EXDEV && copy_into_place(drawn, target))) {
        return true;
    }
    std::fprintf(stderr, "picdem-log: cannot write %s: %s\n", target.c_str(), std::strerror(errno));
    return false;
}
