// SPDX-License-Identifier: MIT
// Records for the feed tests, made from instants in the test's time zone the
// way the logger prints them, with the values a sink must show for them.
#pragma once

#include "logtool/sinks/sink.h"
#include "tests/logtool/record_lines.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ExpectedPoint {
    std::int64_t utc;
    double temperature_c;
    std::optional<std::int64_t> light; // none for an unknown range
    bool saturated;
};

// Writes records and keeps what each one must become.
class RecordMaker {
  public:
    explicit RecordMaker(std::int64_t first_utc, std::int64_t step = 13)
        : next_utc_(first_utc), step_(step) {}

    // The lines of the next count records, each ended by a line end; the
    // values cycle through cases that matter: below zero, an unknown light
    // range, saturation.
    std::string next(int count);

    [[nodiscard]] const std::vector<ExpectedPoint>& expected() const {
        return expected_;
    }

  private:
    std::int64_t next_utc_;
    std::int64_t step_;
    std::vector<ExpectedPoint> expected_;
};

// Writes the file compressed as gzip does, as logrotate's compress does.
void compress(const std::string& from, const std::string& to);

// Appends text to the file as one write, as the logger does.
void append_to(const std::string& path, const std::string& text);

// An item as the follower hands it to a sink: a record of the host at the
// UTC instant in a zone one hour east, the n-th of the log.
// Its serial number is 2n, the reconnection after it 2n + 1.
LogEntry feed_record(std::int64_t utc, int temperature_tenths, std::int32_t light, bool saturated,
                     std::int64_t n, const std::string& host = "labbox");
// The reconnection after the item, the reconnections so far included.
LogEntry feed_reconnection(const LogEntry& before, std::int64_t reconnections_total);

// How many of the items offered the sink said it holds.
std::size_t held_count(std::span<const LogEntry> items, const OfferResult& result);
