// SPDX-License-Identifier: MIT
// The served log read into the history: all of its files once at the
// start, then the log itself as it grows, by one reading of the log.
#pragma once

#include "logtool/reading/log_tail.h"
#include "logtool/serve/event_feed.h"
#include "logtool/serve/history.h"
#include "logtool/serve/log_files_index.h"

#include <csignal>

// Reads the log's files through the tail from the oldest one's start into
// the history, and the copies' spans into the index, until what the log
// holds now is read or stopping() says so.
void read_history(LogTail& tail, History& history, LogFilesIndex& index, bool (*stopping)());

// Reads on what the tail finds into the history and each new record and
// reconnection into the feed, waking on inotify or every 250 ms with the
// signals of unblocked let through, until stopping() says so.
void follow_log(LogTail& tail, History& history, EventFeed& events, bool (*stopping)(),
                const sigset_t& unblocked);
