// SPDX-License-Identifier: MIT
// Readings gathered into the slots of a series, or kept one by one while
// they are few enough: what make_series feeds with minutes or records.
#pragma once

#include "logtool/serve/history.h"
#include "logtool/serve/series.h"

#include <cstdint>
#include <vector>

// What a minute or a record adds to a slot.
struct Readings {
    std::int64_t t_ms;
    std::uint32_t records;
    std::int64_t tenths_sum;
    int coldest;
    int warmest;
    std::int32_t darkest; // -1: none known
    std::int32_t brightest;
    std::uint32_t saturated;
    bool breaks_first;  // the line breaks before the first of them
    bool breaks_inside; // and before another one
};

Readings readings_of(const MinuteBucket& bucket);
Readings readings_of(const RecentRecord& record);

class SeriesSlots {
  public:
    // Slots of step_ms from the multiple of step_ms at or before from_ms on
    // to to_ms; up to keep_each records kept one by one (0: slots only).
    SeriesSlots(std::int64_t from_ms, std::int64_t to_ms, std::int64_t step_ms,
                std::size_t keep_each);

    // Readings outside the stretch are passed over.
    void add(const Readings& readings);
    void add_reconnection(std::int64_t t_ms);

    // A row per record when they were no more than keep_each, else per slot.
    Series finish(std::int64_t usual_step_ms);

  private:
    struct Slot {
        Readings sum;
        std::int64_t reconnection_ms;
    };

    std::int64_t from_ms_;
    std::int64_t to_ms_;
    std::int64_t origin_ms_;
    std::int64_t step_ms_;
    std::size_t keep_each_;
    std::vector<Slot> slots_;
    std::vector<Readings> each_;
    std::vector<std::int64_t> reconnections_;
    bool too_many_;
};
