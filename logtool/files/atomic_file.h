// SPDX-License-Identifier: MIT
// Replacing a file so that a reader sees the old content or the new one,
// never a part, and a crash leaves one of the two on disk.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// Writes a file's whole new content to fd; false with errno set when it
// cannot.
using ContentWriter = std::function<bool(int fd)>;

// Has write fill a new temporary file beside path (PATH.XXXXXX, a name that
// does not end in path's extension, so a collector reading "*.prom" passes it
// over) with the permissions mode, flushes it to disk, renames it over path
// and flushes the folder, so that the rename lasts too. The error text, ""
// on success; errno then is the failed step's, and path is untouched.
std::string replace_file(const std::string& path, mode_t mode, const ContentWriter& write);

// The same with content, readable by all: node_exporter, which reads the
// textfile, runs as a user of its own.
std::string replace_file(const std::string& path, const std::string& content);
