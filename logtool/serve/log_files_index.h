// SPDX-License-Identifier: MIT
// The files of the served log and the span of time each holds, so that a
// stretch finer than a minute, older than the records kept one by one, is
// read again from just the files that hold it. A file is known by its first
// bytes, which its rotation and compression keep, not by its name.
#pragma once

#include "logtool/reading/log_tail.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

// Of the records read up to a copy's end, those that the next file may
// repeat: what the logger wrote while logrotate copied the log, a few.
inline constexpr std::size_t repeatable_records = 256;

// The time that a file's records span, and its last records, which the
// next file may repeat.
struct FileSpan {
    std::string fingerprint; // the file's first bytes, uncompressed
    std::int64_t first_utc = 0;
    std::int64_t last_utc = 0;
    std::optional<Instant> last_time;
    Position last_position{};
    std::vector<RecordKey> last_records; // read up to its end, oldest first

    // An entry read from the file, in the order read.
    void add(const LogEntry& entry);
};

class LogFilesIndex {
  public:
    explicit LogFilesIndex(std::string log) : log_(std::move(log)) {}

    // What a reading found in a rotated copy read to its end.
    void learn(FileSpan copy);

    // Hands on every record and reconnection of the files that hold any
    // time from from_utc to to_utc (seconds), as the reading at the start
    // did; a file that cannot be read is passed over.
    void read_span(std::int64_t from_utc, std::int64_t to_utc,
                   const std::function<void(const LogEntry&)>& on_entry);

  private:
    std::optional<FileSpan> span_of(const std::string& path);

    std::string log_;
    std::mutex mutex_; // guards known_
    std::vector<FileSpan> known_;
    std::counting_semaphore<2> reading_{2};
};
