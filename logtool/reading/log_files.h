// SPDX-License-Identifier: MIT
// The files of a log: the one the logger writes and its rotated copies
// (FILE.1, then FILE.2.gz and older ones compressed), and where each of them
// begins in time.
#pragma once

#include "logtool/reading/input_file.h"
#include "logtool/time/local_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// FILE's rotated copies that exist, oldest first, then FILE itself; also
// while logrotate renumbers them.
std::vector<std::string> log_files(const std::string& path);

struct FirstRecord {
    std::optional<Instant> first;
    bool foreign = false; // lines that are neither records nor comments came first
    bool failed = false;  // a read failed first: the input's problem() says why
};

// The instant of the input's first record, read from where the input is,
// unless limit lines that are neither records nor comments come before it;
// what is read on the way is added to copy, where one is given.
FirstRecord first_record(InputFile& input, std::string* copy, long limit);

// The instant of the first record of a file, if it has one, and in read
// (unless null) which file that was.
std::optional<std::int64_t> first_record_utc(const std::string& path, FileId* read = nullptr);
