// SPDX-License-Identifier: MIT
// Lines to standard output and standard error, written with write(2) so that
// a termination signal can end a write that the stream holds up.
#pragma once

#include <cstddef>
#include <string_view>

struct line_written {
    std::size_t bytes; // how much of the line went out
    int error;         // 0 when all of it did, else the errno of the write that failed
};

// Writes line to fd in as few writes as the stream allows. A write that a
// termination signal interrupts before the first byte is given up (error
// EINTR, nothing written): a full pipe may never take it. Once a byte is
// out, the rest follows whatever arrives, so no reader sees a torn line.
line_written write_line(int fd, std::string_view line);
