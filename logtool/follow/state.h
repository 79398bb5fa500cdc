// SPDX-License-Identifier: MIT
// The follower's state file: for every sink, the last record it took and
// the counts that go with it. One line per sink:
//   NAME UTC HASH RECORDS RECONNECTIONS EVENTS_AFTER [HOST]
// with "-" for UTC and HASH while the sink has taken no record.
#pragma once

#include "logtool/reading/log_entry.h"

#include <map>
#include <optional>
#include <string>

using FollowState = std::map<std::string, Progress, std::less<>>;

// An absent file is an empty state; nothing, after a message in problem,
// when the file cannot be read or is not a state file.
std::optional<FollowState> read_state(const std::string& path, std::string& problem);

// Replaces the file at once (a temporary file, synced, then renamed), so
// that a crash leaves the old state or the new one.
bool write_state(const std::string& path, const FollowState& state, std::string& problem);
