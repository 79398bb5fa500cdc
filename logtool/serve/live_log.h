// SPDX-License-Identifier: MIT
// The served log read into the history: all of its files once at the
// start, then the log itself as it grows, through the follower's cursor.
#pragma once

#include "logtool/follow/cursor.h"
#include "logtool/serve/event_feed.h"
#include "logtool/serve/history.h"
#include "logtool/serve/log_files_index.h"

#include <csignal>
#include <string>

// Reads the log's files, oldest first, into the history and the copies'
// spans into the index, until stopping() says so; gives where the cursor
// goes on from.
Progress read_history(const std::string& log, History& history, LogFilesIndex& index,
                      bool (*stopping)());

// Reads what the cursor finds into the history and each new record and
// reconnection into the feed, waking on inotify or every 250 ms with the
// signals of unblocked let through, until stopping() says so.
void follow_log(Cursor& cursor, History& history, EventFeed& events, const std::string& log,
                bool (*stopping)(), const sigset_t& unblocked);
