// SPDX-License-Identifier: MIT
// A log read as tail -F reads a file, by every reader of a log: the file
// that the logger writes and its rotated copies, each known by what it
// holds; on through rotations, truncations and copies that gzip is still
// writing; each record with its position; the lines passed over and broken
// data reported alike for all. The inputs of a mode, read once each, go
// through the same reading one after the other.
#pragma once

#include "logtool/reading/input_file.h"
#include "logtool/reading/line_reader.h"
#include "logtool/reading/line_splitter.h"
#include "logtool/reading/log_files.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

enum class ReadOutcome {
    waiting, // all that the log holds now is read
    more,    // stopped early, with a window of entries pending or a share of bytes read
    failed,  // the log itself cannot be read; the message is in problem
};

struct TailOptions {
    // Lines passed over and broken data are reported: of several readers of
    // one log, one reports them.
    bool report_lines = true;
    // A skipped line is quoted whatever it holds, as a mode quotes the lines
    // of the files it is given. Otherwise only one shaped like a record is:
    // a service's log may be a link to a file that its journal must not show.
    bool quote_any_line = false;
    // Each record's line hashed for its position, which a follower saves.
    bool with_positions = true;
    bool raw_temperature = false; // as logged, not below zero where it is
    bool reconnections = true;    // handed on as well as the records
    // Of the last records read, how many a file's start may repeat: fewer
    // for a file read apart, after the records it may repeat.
    std::size_t remembered = remembered_records;
};

// Of the skipped lines of a file, this many are reported each, the rest counted.
inline constexpr long skipped_lines_shown = 10;

// What the reading of one file came to.
struct InputSummary {
    std::string name;
    long lines = 0;
    long records = 0; // handed on; records that an earlier file already had are not
    long skipped = 0;
    bool broken = false;     // reading stopped early, at broken compressed data or a failed read
    std::string fingerprint; // the file's first bytes, uncompressed
};

using EntryHandler = std::function<void(const LogEntry&)>;

class LogTail {
  public:
    // log: the file that the logger writes; "" where only inputs are read.
    LogTail(std::string log, TailOptions options);

    // Begins after progress.last; without one at the oldest file's start
    // (from_start) or after the last record that the log holds now.
    void begin(const Progress& progress, bool from_start);

    // Reads the complete lines that have come, handing each record and
    // reconnection to on_entry.
    ReadOutcome read(const EntryHandler& on_entry, std::string& problem);
    // Reads them into the entries pending, while fewer than a window of
    // entries are.
    ReadOutcome read(std::string& problem);

    // The entries read and not yet taken, oldest first.
    [[nodiscard]] std::span<const LogEntry> pending() const {
        return std::span(items_).subspan(first_);
    }
    // The reader holds every entry up to the one with this serial number.
    // Entries taken before, and numbers of none pending, change nothing.
    void take_through(std::uint64_t serial);
    // Up to where the entries are taken.
    [[nodiscard]] const Progress& progress() const {
        return progress_;
    }

    // The host of the latest host line read, or the one taken last.
    [[nodiscard]] const std::string& host() const {
        return lines_.entry().host;
    }
    [[nodiscard]] const std::string& log() const {
        return path_;
    }

    // Hears of every file that the reading leaves, and whether it was a
    // rotated copy read to its end or to where it broke off.
    void on_file_left(std::function<void(const InputSummary&, bool copy_read)> listener) {
        on_file_left_ = std::move(listener);
    }

    // Reads an input to its end as the next file, handing on every entry.
    // Its last line counts without a line end, unless the input still grows.
    InputSummary read_input(InputFile input, const std::string& name, bool grows,
                            const EntryHandler& on_entry);
    // The records read last, at most this many, oldest first.
    [[nodiscard]] std::vector<RecordKey> last_read(std::size_t most) const {
        return lines_.last_read(most);
    }
    // Reads on as if these records, the last one at this instant and
    // position, had been handed on last: for a file read apart from the one
    // before it.
    void after(const Instant& time, const Position& position, std::span<const RecordKey> records) {
        lines_.after_records(time, position, records);
    }

  private:
    ReadOutcome read_on(std::string& problem);
    bool at_file_to_read();
    std::optional<ReadOutcome> after_last_bytes(long got, std::string& problem);
    void split_buffered();
    long fill_buffer();
    void take_line(std::string_view line, bool has_line_end);
    void hand_on(const LogEntry& entry);
    void into_window(const LogEntry& entry);
    void report_skipped(std::string_view line, bool has_line_end);
    void report_going_back(const Instant& from);
    [[nodiscard]] std::string failure() const;
    bool open_live(std::string& problem);
    bool at_end_of_log();
    void wait_for_gzip();
    void resume_copy();
    void open_file(const std::string& path);
    void start_file(const std::string& name, InputFile input, bool live);
    InputSummary end_file();
    void open_holding(std::int64_t utc);
    void next_file();
    [[nodiscard]] std::size_t index_of_current(const std::vector<std::string>& files) const;
    void follow_copy();
    bool go_on_in(const std::string& path, std::int64_t offset);
    void report_once(const std::string& message);

    std::string path_;
    TailOptions options_;
    bool to_end_ = false; // passing over what the log holds at the start
    InputFile file_;
    bool live_ = false;   // file_ was opened as the log itself, not as a copy
    bool at_end_ = false; // file_, a copy, is read to its end
    // A compressed copy that gzip was still writing, and how far it was read.
    std::optional<std::pair<std::string, std::int64_t>> resume_;
    LineSplitter splitter_;
    LineReader lines_;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0; // bytes in buffer_
    std::size_t used_ = 0;     // of them, split into lines
    InputSummary file_read_;   // of the file being read, under the name it was opened by
    const EntryHandler* on_entry_ = nullptr; // null: into the entries pending
    bool go_on_ = true;                      // false once a window of entries is pending
    std::function<void(const InputSummary&, bool)> on_file_left_;
    Progress progress_;
    std::vector<LogEntry> items_;
    std::size_t first_ = 0; // items_ before it are taken
    std::set<std::string> reported_;
};
