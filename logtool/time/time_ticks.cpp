// SPDX-License-Identifier: MIT
#include "logtool/time/time_ticks.h"

#include "logtool/time/local_calendar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace {

enum class Unit { seconds, days, months, years };

// seconds is an average length, used only to choose a step; the ticks themselves follow the
// calendar.
struct Step {
    Unit unit;
    int count;
    double seconds; // on average
};

constexpr auto day = static_cast<double>(seconds_per_day);
// A month and a year are the Gregorian averages: 365.2425 days is 31556952 seconds, and a twelfth
// of that is 2629746.
constexpr double month = 2629746;
constexpr double year = 31556952;

// The steps are in ascending order of length, and time_ticks takes the first one that fits, so
// this order must be kept.
constexpr std::array<Step, 38> steps = {{
    {Unit::seconds, 1, 1},
    {Unit::seconds, 2, 2},
    {Unit::seconds, 5, 5},
    {Unit::seconds, 10, 10},
    {Unit::seconds, 15, 15},
    {Unit::seconds, 30, 30},
    {Unit::seconds, 60, 60},
    {Unit::seconds, 120, 120},
    {Unit::seconds, 300, 300},
    {Unit::seconds, 600, 600},
    {Unit::seconds, 900, 900},
    {Unit::seconds, 1800, 1800},
    {Unit::seconds, 3600, 3600},
    {Unit::seconds, 7200, 7200},
    {Unit::seconds, 10800, 10800},
    {Unit::seconds, 21600, 21600},
    {Unit::seconds, 43200, 43200},
    {Unit::days, 1, day},
    {Unit::days, 2, 2 * day},
    {Unit::days, 7, 7 * day},
    {Unit::days, 14, 14 * day},
    {Unit::months, 1, month},
    {Unit::months, 2, 2 * month},
    {Unit::months, 3, 3 * month},
    {Unit::months, 6, 6 * month},
    {Unit::years, 1, year},
    {Unit::years, 2, 2 * year},
    {Unit::years, 5, 5 * year},
    {Unit::years, 10, 10 * year},
    {Unit::years, 20, 20 * year},
    {Unit::years, 50, 50 * year},
    {Unit::years, 100, 100 * year},
    {Unit::years, 200, 200 * year},
    {Unit::years, 500, 500 * year},
    {Unit::years, 1000, 1000 * year},
    {Unit::years, 2000, 2000 * year},
    {Unit::years, 5000, 5000 * year},
    {Unit::years, 10000, 10000 * year},
}};

// Whether a day of the month starts a tick: every day, every other one, or
// the starts of the month's weeks or halves (whose last is shorter).
bool day_ticks(int day_of_month, int count) {
    switch (count) {
    case 1:
        return true;
    case 2:
        // Day 31 is excluded so that no tick falls the day before the 1st; the ticks are 1, 3, and
        // so on up to 29.
        return day_of_month % 2 == 1 && day_of_month < 31;
    case 7:
        // The weeks start on days 1, 8, 15 and 22; day 29 is excluded, so the last week runs to
        // the end of the month.
        return day_of_month % 7 == 1 && day_of_month < 29;
    default:
        // The 14-day step ticks on the 1st and the 15th.
        return day_of_month == 1 || day_of_month == 15;
    }
}

// The instants at the start of the calendar days, months or years of a step.
std::vector<std::int64_t> calendar_ticks(std::int64_t from, std::int64_t to, const Step& step) {
    // The dates are widened by a day on each side so that no tick near either end is missed in any
    // offset; add then keeps only ticks within [from, to].
    const CivilDate first = civil_date(local_wall(from) - seconds_per_day);
    const CivilDate last = civil_date(local_wall(to) + seconds_per_day);
    std::vector<std::int64_t> ticks;
    const auto add = [&](const CivilDate& date) {
        const std::int64_t utc = start_of_local_day(days_of(date));
        if (utc >= from && utc <= to) {
            ticks.push_back(utc);
        }
    };
    if (step.unit == Unit::years) {
        // The first year is rounded up to a multiple of the count: with a count of 5, year 2023
        // gives 2027 / 5 * 5 = 2025. The max keeps ticks away from year 0 and earlier.
        const int start = (first.year + step.count - 1) / step.count * step.count;
        for (int y = std::max(start, step.count); y <= last.year; y += step.count) {
            add({y, 1, 1});
        }
    } else if (step.unit == Unit::months) {
        for (CivilDate at{first.year, first.month, 1};
             at.year * 12 + at.month <= last.year * 12 + last.month;
             at = at.month == 12 ? CivilDate{at.year + 1, 1, 1}
                                 : CivilDate{at.year, at.month + 1, 1}) {
            // A count of 3 ticks in months 1, 4, 7 and 10; a count of 6 ticks in months 1 and 7.
            if ((at.month - 1) % step.count == 0) {
                add(at);
            }
        }
    } else {
        for (std::int64_t d = days_of(first); d <= days_of(last); ++d) {
            const CivilDate date = civil_date(d * seconds_per_day);
            if (day_ticks(date.day, step.count)) {
                add(date);
            }
        }
    }
    return ticks;
}

// The instants that show a multiple of the step on the clock. Where the
// clock goes back, a time shown twice gets a tick once, unless the step is
// short enough to keep both apart.
std::vector<std::int64_t> clock_ticks(std::int64_t from, std::int64_t to, std::int64_t seconds) {
    // The offsets are sampled every 6 hours and at to, then sorted and deduplicated, which gives
    // every offset the range uses.
    std::vector<int> offsets;
    for (std::int64_t at = from;; at = std::min(at + 21600, to)) {
        offsets.push_back(local_offset(at));
        if (at == to) {
            break;
        }
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    const std::int64_t wall_from = from + offsets.front();
    std::vector<std::int64_t> ticks;
    // This starts at the first multiple of the step at or after the earliest wall time: 125 with a
    // 60-second step gives 180. For a negative value, division already truncates upward, so -125
    // gives -120.
    for (std::int64_t wall = (wall_from / seconds + (wall_from % seconds > 0 ? 1 : 0)) * seconds;
         wall <= to + offsets.back(); wall += seconds) {
        for (const int offset : offsets) {
            const std::int64_t utc = wall - offset;
            // A candidate is kept only if the zone really uses that offset at that instant, that
            // is, if the wall time shows there.
            if (utc >= from && utc <= to && local_offset(utc) == offset) {
                ticks.push_back(utc);
            }
        }
    }
    std::sort(ticks.begin(), ticks.end());
    std::vector<std::int64_t> kept;
    // A tick less than half a step after the last kept one is dropped: with a step of 21600, ticks
    // at 0 and 3600 keep only the first, since 2 × 3600 is less than 21600.
    std::copy_if(ticks.begin(), ticks.end(), std::back_inserter(kept),
                 [&kept, seconds](std::int64_t utc) {
                     return kept.empty() || 2 * (utc - kept.back()) >= seconds;
                 });
    return kept;
}

constexpr std::array<const char*, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The label's lines: what the step counts, and the date or year around it.
std::pair<std::string, std::string> label_of(std::int64_t utc, const Step& step) {
    const WallClock local = local_time(utc).wall;
    const std::string date = day_month_text(local);
    const std::string year_text = std::to_string(local.year);
    switch (step.unit) {
    case Unit::seconds:
        // Seconds are shown only for steps under a minute; the second line is the date with its
        // year, such as "27.03.2026".
        return {clock_text(local, step.count < 60), date + year_text};
    case Unit::days:
        return {date, year_text};
    case Unit::months:
        return {month_names.at(static_cast<std::size_t>(local.month - 1)), year_text};
    default:
        // Steps of years have no second line.
        return {year_text, ""};
    }
}

} // namespace

std::vector<TimeTick> time_ticks(std::int64_t from, std::int64_t to, int most_ticks) {
    const auto span = static_cast<double>(to - from);
    // floor(span / step) + 1 is the most ticks the step can give. For a span of 86400 and at most
    // 10 ticks, the 2-hour step gives 13 and the 3-hour step gives 9, so 3 hours is chosen.
    const auto* const fits = std::find_if(steps.begin(), steps.end(), [&](const Step& each) {
        return std::floor(span / each.seconds) + 1 <= most_ticks;
    });
    // If no step fits, the longest step, 10000 years, is used.
    const Step* step = fits == steps.end() ? &steps.back() : fits;
    const std::vector<std::int64_t> instants = step->unit == Unit::seconds
                                                   ? clock_ticks(from, to, step->count)
                                                   : calendar_ticks(from, to, *step);
    std::vector<TimeTick> ticks;
    std::string around;
    for (const std::int64_t utc : instants) {
        const auto [label, context] = label_of(utc, *step);
        TimeTick tick{utc, label};
        // The context is added only when it changes from the previous tick's. The first tick
        // therefore always shows it, as around starts empty, and year ticks never do, since their
        // context is empty too.
        if (context != around) {
            tick.label += '\n';
            tick.label += context;
        }
        ticks.push_back(tick);
        around = context;
    }
    return ticks;
}
