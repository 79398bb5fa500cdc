// SPDX-License-Identifier: MIT
// The follower's state file: for every sink, the last record it took and
// the counts that go with it. A first line that names the file's format,
//   # picdem-log follow state, format 1: the last record each sink took
// then one line per sink:
//   NAME UTC HASH RECORDS RECONNECTIONS EVENTS_AFTER [HOST]
// with "-" for UTC and HASH while the sink has taken no record. HASH is
// line_hash of the record's line: a new format when it or a field changes.
//
// The format line is a comment, so that the release before, which wrote
// format 1 with no such line, still reads the file after a downgrade; a
// file without one is read as format 1 for the same reason.
#pragma once

#include "logtool/reading/log_entry.h"

#include <map>
#include <optional>
#include <string>

using FollowState = std::map<std::string, Progress, std::less<>>;

// An absent file is an empty state; nothing, after a message in problem,
// when the file cannot be read whole, is not a state file, or is of a
// format that this release does not know, rather than start its sinks
// afresh.
std::optional<FollowState> read_state(const std::string& path, std::string& problem);

// Replaces the file at once (a temporary file, synced, then renamed), so
// that a crash leaves the old state or the new one. False, after a message
// in problem and with errno of the step that failed, when it cannot.
bool write_state(const std::string& path, const FollowState& state, std::string& problem);
