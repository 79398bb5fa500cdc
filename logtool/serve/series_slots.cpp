// SPDX-License-Identifier: MIT
#include "logtool/serve/series_slots.h"

#include <algorithm>
#include <limits>

namespace {

// Marks a slot with no reconnection.
constexpr std::int64_t none = std::numeric_limits<std::int64_t>::min();

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// An empty addition is ignored. A first addition is copied whole, keeping the slot's start, and so
// keeps its breaks_first. A break before any later addition only sets breaks_inside.
void merge(Readings& into, const Readings& more) {
    if (more.records == 0) {
        return;
    }
    if (into.records == 0) {
        const std::int64_t t_ms = into.t_ms;
        into = more;
        into.t_ms = t_ms;
        return;
    }
    into.records += more.records;
    into.tenths_sum += more.tenths_sum;
    into.coldest = std::min(into.coldest, more.coldest);
    into.warmest = std::max(into.warmest, more.warmest);
    // Light merges only when it is known. A darkest of -1 in into is replaced, not taken as the
    // minimum.
    if (more.darkest >= 0) {
        into.darkest = into.darkest < 0 ? more.darkest : std::min(into.darkest, more.darkest);
        into.brightest = std::max(into.brightest, more.brightest);
    }
    into.saturated += more.saturated;
    into.breaks_inside = into.breaks_inside || more.breaks_first || more.breaks_inside;
}

// Divides by records, so callers pass only readings that hold at least one record.
SeriesRow row_of(const Readings& readings) {
    return {readings.t_ms,      readings.records,
            readings.coldest,   static_cast<double>(readings.tenths_sum) / readings.records,
            readings.warmest,   readings.darkest,
            readings.brightest, readings.saturated};
}

// The rows of the readings in time order, and one without records halfway
// between two where the line breaks: before a row whose readings break the
// line, or after the first row if it is the first that breaks inside.
class RowMaker {
  public:
    explicit RowMaker(std::vector<SeriesRow>& rows) : rows_(rows) {}

    void add(const Readings& readings) {
        const bool breaks = readings.breaks_first || readings.breaks_inside;
        // The empty row goes halfway between two rows; the 2 ms minimum keeps it apart from both.
        // For rows at 1000 and 4000, it goes at 2500.
        if ((breaks || break_due_) && !rows_.empty() && readings.t_ms - rows_.back().t_ms >= 2) {
            const std::int64_t before = rows_.back().t_ms;
            rows_.push_back({before + (readings.t_ms - before) / 2, 0, 0, 0, 0, -1, -1, 0});
        }
        // This holds only for the very first row, so its inner break is drawn between it and the
        // next row. After any later add it is false again.
        break_due_ = rows_.empty() && readings.breaks_inside;
        rows_.push_back(row_of(readings));
    }

  private:
    std::vector<SeriesRow>& rows_;
    bool break_due_ = false;
};

} // namespace

// A bucket with any break counts as breaking inside; breaks_first tells whether one comes before
// its first record.
Readings readings_of(const MinuteBucket& bucket) {
    return {bucket.minute * 60000, bucket.records,   bucket.tenths_sum, bucket.coldest,
            bucket.warmest,        bucket.darkest,   bucket.brightest,  bucket.saturated,
            bucket.breaks_first,   bucket.breaks > 0};
}

Readings readings_of(const RecentRecord& record) {
    // A negative light value means unknown and becomes -1 for both darkest and brightest.
    const bool known = record.light >= 0;
    return {record.utc * 1000,
            1,
            record.tenths,
            record.tenths,
            record.tenths,
            known ? record.light : -1,
            known ? record.light : -1,
            (record.flags & saturated_flag) != 0 ? 1U : 0U,
            (record.flags & break_flag) != 0,
            false};
}

SeriesSlots::SeriesSlots(std::int64_t from_ms, std::int64_t to_ms, std::int64_t step_ms,
                         std::size_t keep_each)
    : from_ms_(from_ms), to_ms_(to_ms), origin_ms_(floor_div(from_ms, step_ms) * step_ms),
      step_ms_(step_ms), keep_each_(keep_each), too_many_(keep_each == 0) {
    // The slots reach to to_ms inclusive: from 0 to 3600000 with step 3000 gives 1201 slots.
    const auto count = static_cast<std::size_t>((to_ms_ - origin_ms_) / step_ms_ + 1);
    slots_.resize(count, Slot{{0, 0, 0, 0, 0, -1, -1, 0, false, false}, none});
    for (std::size_t i = 0; i < count; ++i) {
        slots_[i].sum.t_ms = origin_ms_ + static_cast<std::int64_t>(i) * step_ms_;
    }
}

void SeriesSlots::add(const Readings& readings) {
    // Readings between origin_ms_ and from_ms still count in the first slot but are not kept one
    // by one.
    if (readings.t_ms < origin_ms_ || readings.t_ms > to_ms_) {
        return;
    }
    merge(slots_[static_cast<std::size_t>((readings.t_ms - origin_ms_) / step_ms_)].sum, readings);
    if (!too_many_ && readings.t_ms >= from_ms_) {
        // Once a reading would exceed keep_each, the series turns to slots for good, and the kept
        // readings are freed.
        too_many_ = each_.size() >= keep_each_;
        if (too_many_) {
            each_ = {};
        } else {
            each_.push_back(readings);
        }
    }
}

void SeriesSlots::add_reconnection(std::int64_t t_ms) {
    if (t_ms < origin_ms_ || t_ms > to_ms_) {
        return;
    }
    Slot& slot = slots_[static_cast<std::size_t>((t_ms - origin_ms_) / step_ms_)];
    // A slot keeps its earliest reconnection.
    slot.reconnection_ms =
        slot.reconnection_ms == none ? t_ms : std::min(slot.reconnection_ms, t_ms);
    // A run of reconnections after one record is one mark.
    if (reconnections_.size() <= keep_each_ &&
        (reconnections_.empty() || reconnections_.back() != t_ms)) {
        reconnections_.push_back(t_ms);
    }
}

Series SeriesSlots::finish(std::int64_t usual_step_ms) {
    Series series;
    if (!too_many_) {
        // For rows per record, the step reported is the log's usual step, not the slots' step.
        series.raw = true;
        series.step_ms = usual_step_ms;
        // Time that went back is drawn where it belongs.
        std::stable_sort(each_.begin(), each_.end(),
                         [](const Readings& a, const Readings& b) { return a.t_ms < b.t_ms; });
        RowMaker rows(series.rows);
        for (const Readings& readings : each_) {
            rows.add(readings);
        }
        series.reconnections_ms = std::move(reconnections_);
        // Marks from recent records and from files can arrive out of order, so they are sorted
        // here.
        std::sort(series.reconnections_ms.begin(), series.reconnections_ms.end());
        return series;
    }
    // For a slot answer, there is one row per slot with records, and at most one reconnection mark
    // per slot, the earliest.
    series.step_ms = step_ms_;
    RowMaker rows(series.rows);
    for (const Slot& slot : slots_) {
        if (slot.sum.records > 0) {
            rows.add(slot.sum);
        }
        if (slot.reconnection_ms != none) {
            series.reconnections_ms.push_back(slot.reconnection_ms);
        }
    }
    return series;
}
