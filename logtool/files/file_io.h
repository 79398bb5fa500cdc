// SPDX-License-Identifier: MIT
// The few file operations that the charts and the feeds share.
#pragma once

#include <string>
#include <string_view>

// Writes all of text to fd, going on after a signal; false with errno set
// when a write fails.
bool write_all(int fd, std::string_view text);

// The folder that path names a file in: "." for a bare name, "/" for a file
// at the root.
std::string folder_of(const std::string& path);

// Flushes the folder of path to disk, so that a rename into it lasts a
// crash. Best effort: the rename has happened either way.
void sync_folder_of(const std::string& path);
