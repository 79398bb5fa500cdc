// SPDX-License-Identifier: MIT
// A wake-up when the log's folder changes: a line written, the log copied,
// truncated or made anew.
#pragma once

#include <string>

// An inotify descriptor (non-blocking) on the folder of the log, or -1 where
// there is none, as on some network file systems: then polling alone.
int watch_folder_of(const std::string& log);
