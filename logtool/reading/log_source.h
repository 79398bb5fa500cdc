// SPDX-License-Identifier: MIT
// The files of a log: the one the logger writes and its rotated copies
// (FILE.1, then FILE.2.gz and older ones compressed), read as plain bytes.
#pragma once

#include "logtool/reading/input_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// FILE's rotated copies that exist, oldest first, then FILE itself.
std::vector<std::string> log_files(const std::string& path);

// One file read from its start, compressed or not, as every mode reads its
// inputs. Reading a plain file that has grown since its end was reached
// gives the new bytes.
class LogSource {
  public:
    // False, after a message in problem, when the file cannot be opened.
    bool open(const std::string& path, std::string& problem);
    [[nodiscard]] bool is_open() const;

    // Bytes into buffer: 0 at the end for now, -1 after a message in problem.
    long read(char* buffer, std::size_t size, std::string& problem);

    // The uncompressed bytes read so far.
    [[nodiscard]] std::int64_t offset() const {
        return offset_;
    }

    // For a plain file: whether the file at the path is now shorter than
    // what was read (copied and truncated) or another file (moved away).
    [[nodiscard]] bool truncated() const;
    [[nodiscard]] bool replaced() const;

  private:
    std::string path_;
    InputFile input_;
    std::int64_t offset_ = 0;
    ino_t inode_ = 0;
    dev_t device_ = 0;
};

// The instant of the first record of a file, if it has one near its start.
std::optional<std::int64_t> first_record_utc(const std::string& path);
