// SPDX-License-Identifier: MIT
// Replacing a file so that a reader sees the old content or the new one,
// never a part, and a crash leaves one of the two on disk.
#pragma once

#include <string>

// Writes content to a new temporary file beside path (PATH.XXXXXX, a name
// that does not end in path's extension, so a collector reading "*.prom"
// passes it over), flushes it to disk and renames it over path. The error
// text, "" on success.
std::string replace_file(const std::string& path, const std::string& content);
