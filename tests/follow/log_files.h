// SPDX-License-Identifier: MIT
// Logs made for the follower's tests, and a sink played by the test: it
// takes what the cursor offers, by serial number, as a sink does that holds
// entries at once.
#pragma once

#include "logtool/reading/log_tail.h"

#include <cstdint>
#include <string>
#include <vector>

// A record line at the instant, in the test's zone (UTC), one value per second.
std::string line_at(std::int64_t utc);

// The lines of the records at first, first + 1, ... first + count - 1.
std::string lines_from(std::int64_t first, int count);

// count lines that are neither records nor comments: "no record 0" on.
std::string junk_lines(int count);

// How often part occurs in text, as in a program's messages.
long occurrences(const std::string& text, const std::string& part);

// The instants first ... first + count - 1.
std::vector<std::int64_t> instants(std::int64_t first, int count);

// Appends, truncates and rotates as the logger and logrotate do.
void append(const std::string& path, const std::string& text);
void copy_and_truncate(const std::string& from, const std::string& to);
void gzip_to(const std::string& from, const std::string& to);

// Reads and takes until everything that the log holds is taken; the
// instants of the records, in the order handed on.
std::vector<std::int64_t> take_all(LogTail& cursor);

// Reads once and takes nothing: a sink that is away.
void read_only(LogTail& cursor);

// The instants of the records that picdem-log's reading of the files, as
// csv reads them, hands on.
std::vector<std::int64_t> read_as_csv_does(const std::vector<std::string>& files);
