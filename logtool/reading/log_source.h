// SPDX-License-Identifier: MIT
// The files of a log: the one the logger writes and its rotated copies
// (FILE.1, then FILE.2.gz and older ones compressed), each known by what it
// holds rather than by its name, which rotation hands on to another file.
#pragma once

#include "logtool/reading/input_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A file by its device and inode, which a rename keeps.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

bool operator==(const FileId& a, const FileId& b);

// FILE's rotated copies that exist, oldest first, then FILE itself; also
// while logrotate renumbers them.
std::vector<std::string> log_files(const std::string& path);

// The instant of the first record of a file, if it has one, and in read
// (unless null) which file that was.
std::optional<std::int64_t> first_record_utc(const std::string& path, FileId* read = nullptr);

// How many of a file's first bytes tell it from the others: the logger's
// start-up lines and first records, with their dates.
inline constexpr std::size_t fingerprint_size = 256;

// The first bytes of the file, uncompressed, at most size of them; nothing
// when it cannot be read.
std::optional<std::string> file_start(const std::string& path, std::size_t size);

// One file read from its start, compressed or not, as every mode reads its
// inputs. Reading a plain file that has grown since its end was reached
// gives the new bytes.
class LogSource {
  public:
    // False, after a message in problem, when the file cannot be opened.
    bool open(const std::string& path, std::string& problem);
    [[nodiscard]] bool is_open() const {
        return input_ != nullptr;
    }
    void close();

    // Bytes into buffer: 0 at the end for now, -1 after a message in problem
    // (broken compressed data, where broken is set, or a failed read).
    long read(char* buffer, std::size_t size, std::string& problem, bool& broken);

    [[nodiscard]] const std::string& path() const {
        return path_;
    }
    // The uncompressed bytes read so far.
    [[nodiscard]] std::int64_t offset() const {
        return offset_;
    }
    // The file's first bytes as read, up to fingerprint_size.
    [[nodiscard]] const std::string& fingerprint() const {
        return fingerprint_;
    }
    [[nodiscard]] bool compressed() const;
    [[nodiscard]] FileId id() const {
        return {device_, inode_};
    }

    // Whether the file at path is this one: the same inode, or a start that
    // holds this one's fingerprint (a copy compressed since, say).
    [[nodiscard]] bool is(const std::string& path) const;

    // For a plain file: whether its start no longer holds what was read
    // there, or it is shorter than what was read (copied and truncated,
    // perhaps grown past the old end since).
    [[nodiscard]] bool rewritten() const;
    // Whether the path now names another file (moved away, made anew).
    [[nodiscard]] bool replaced() const;
    // Compressed data that ends in the middle, in a file changed in the last
    // few seconds: one that gzip is still writing.
    [[nodiscard]] bool still_written() const;

  private:
    std::string path_;
    InputFile input_;
    std::int64_t offset_ = 0;
    std::string fingerprint_;
    ino_t inode_ = 0;
    dev_t device_ = 0;
};
