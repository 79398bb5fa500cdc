// SPDX-License-Identifier: MIT
// The files of the served log and the span of time each holds, so that a
// stretch finer than a minute, older than the records kept one by one, is
// read again from just the files that hold it. A file is known by its first
// bytes, which its rotation and compression keep, not by its name.
#pragma once

#include "logtool/reading/line_reader.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

struct FileSpan {
    std::string fingerprint; // the file's first bytes, uncompressed
    std::int64_t first_utc = 0;
    std::int64_t last_utc = 0;
    std::string last_line; // the last record line, which the next file may repeat
    bool has_records = false;
};

class LogFilesIndex {
  public:
    explicit LogFilesIndex(std::string log) : log_(std::move(log)) {}

    // What the reading at the start found in a rotated copy.
    void learn(FileSpan span);

    // Hands on every record and reconnection of the files that hold any
    // time from from_utc to to_utc (seconds), as the reading at the start
    // did; a file that cannot be read is passed over.
    void read_span(std::int64_t from_utc, std::int64_t to_utc,
                   const std::function<void(const LogEntry&)>& on_entry);

  private:
    std::optional<FileSpan> span_of(const std::string& path, bool live);

    std::string log_;
    std::mutex mutex_; // guards known_
    std::vector<FileSpan> known_;
    std::counting_semaphore<2> reading_{2};
};

struct FileReading {
    bool whole_file;    // its last line counts without a line end: not the live log
    bool report_lines;  // lines passed over are reported, as every mode does
    bool (*stopping)(); // asked now and then whether to stop; may be null
};

// Reads one file through the reader of every mode, which goes on from the
// files read before (it drops what they already had), handing on records
// and reconnections. Gives the file's span, or nothing when it cannot be
// read.
std::optional<FileSpan> read_log_file(const std::string& path, LineReader& lines,
                                      const FileReading& how,
                                      const std::function<void(const LogEntry&)>& on_entry);
