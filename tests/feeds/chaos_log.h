// SPDX-License-Identifier: MIT
// The chaos test's log: a writer that appends to temp.log what the logger
// writes, byte for byte, and keeps every record it wrote as the ground
// truth; and the read-back of what the log's files hold after the rotations.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ChaosClock = std::chrono::steady_clock;

inline const std::string chaos_host = "chaosbox";

struct TruthRecord {
    std::int64_t utc;   // distinct for every record, so that it names the record
    int logged_tenths;  // as written: 256,0 and more mean below zero
    std::int32_t light; // as written: -1 for an unknown range
    bool saturated;     // the flag err
    ChaosClock::time_point written;

    // The line as written, without its line end (in the local time zone).
    [[nodiscard]] std::string line() const;
    // The temperature the sinks must show, in tenths.
    [[nodiscard]] int tenths() const {
        return logged_tenths >= 2560 ? logged_tenths - 5120 : logged_tenths;
    }
};

// Appends records at a steady rate with the logger's start-up lines, its
// reconnections and an occasional restart of the logger between them. Each
// record is one write to a descriptor opened for appending, as the logger's
// are, so that a copytruncate rotation sees what it would see there.
class LogWriter {
  public:
    LogWriter(std::string path, unsigned seed, int per_second);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    LogWriter(LogWriter&&) = delete;
    LogWriter& operator=(LogWriter&&) = delete;

    void start();
    void stop();
    // Every record written so far, oldest first.
    [[nodiscard]] std::vector<TruthRecord> records() const;
    [[nodiscard]] std::int64_t reconnections() const {
        return reconnections_;
    }

  private:
    void run();
    void put(const std::string& text) const;
    void start_up_lines(bool after_retry);

    std::string path_;
    unsigned seed_;
    ChaosClock::duration period_;
    int fd_ = -1;
    std::int64_t
        next_utc_;   // NOLINT(modernize-use-default-member-init): set from chaos_log.cpp's start
    int device_ = 5; // the board's device number, new at every start-up
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> reconnections_{0};
    mutable std::mutex mutex_;
    std::vector<TruthRecord> records_;
    std::thread thread_;
};

// What the files of the log (temp.log, temp.log.N, temp.log.N.gz) hold.
struct HeldLog {
    std::map<std::int64_t, int> records; // the instant of every complete record line: how often
    std::int64_t reconnections = 0;      // "# closed for retry" lines
    std::vector<std::string> unknown;    // complete lines the writer never wrote
    std::vector<std::string> files;
};

HeldLog read_back(const std::string& log, const std::vector<TruthRecord>& truth);
