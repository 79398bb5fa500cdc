// SPDX-License-Identifier: MIT
#include "logger/output.h"

#include <cerrno>
#include <unistd.h>

line_written write_line(int fd, std::string_view line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR && done > 0) {
            continue;
        } else {
            // A write that returns 0 sets no errno, so it is reported as EIO.
            return {done, n < 0 ? errno : EIO};
        }
    }
    return {done, 0};
}
