// SPDX-License-Identifier: MIT
// The axes of the script that plot writes, in Europe/Berlin: time ticks at
// calendar steps of local time, placed at their instants on both sides of a
// change of daylight saving time, and value ranges that leave the readings
// at the extremes clear of the frame.
#include "logtool/chart/chart.h"
#include "tests/logtool/record_lines.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

// The UTC offset in seconds that the zone set by use_time_zone gives at an instant; tm_gmtoff is
// the offset that localtime_r fills in. For example, it is 3600 in Berlin winter and 7200 in
// summer.
int offset_at(std::int64_t utc) {
    const auto t = static_cast<std::time_t>(utc);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff);
}

// The temperature is in tenths of a degree: the test divides it by 10.0 to compare it with the
// script's range.
struct Reading {
    int tenths;
    std::int32_t light;
};

// Records a step apart from an instant, their readings by their number.
std::vector<LogEntry> records(std::int64_t from, std::int64_t step, int count,
                              const std::function<Reading(int)>& reading) {
    std::vector<LogEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        LogEntry entry;
        const Reading made = reading(i);
        entry.record = {{}, made.tenths, made.light, false};
        // Each record carries the offset at its own instant, so a run across a change of clocks
        // holds two offsets, as a real log would.
        entry.time = {from + i * step, offset_at(from + i * step)};
        entries.push_back(entry);
    }
    return entries;
}

struct Tick {
    std::string label;
    std::int64_t utc;
    bool operator==(const Tick&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tick& tick) {
    return out << '"' << tick.label << "\" " << tick.utc;
}

// The labelled ticks of the lower panel's "set xtics".
std::vector<Tick> ticks_in(const std::string& script) {
    // The lower panel's command is the second "set xtics (" in the script, so the search starts
    // one past the first.
    const std::string command = "set xtics (";
    std::size_t at = script.find(command, script.find(command) + 1) + command.size();
    std::vector<Tick> ticks;
    // Each tick is written as "label" seconds, followed by ", " or the closing bracket; the loop
    // stops at the first character that is not a quote.
    while (script[at] == '"') {
        const std::size_t end = script.find('"', at + 1);
        std::string label = script.substr(at + 1, end - at - 1);
        // Labels hold the two characters backslash and n; these are turned into a real newline so
        // that they match the expected labels.
        for (std::size_t n = label.find("\\n"); n != std::string::npos; n = label.find("\\n")) {
            label.replace(n, 2, "\n");
        }
        std::size_t after = 0;
        // end + 2 skips the closing quote and the space, and after receives the number of digits
        // that stoll read.
        ticks.push_back({label, std::stoll(script.substr(end + 2), &after)});
        at = end + 2 + after + 2; // past ", "
    }
    return ticks;
}

// Panel 0 is the first "set yrange [", panel 1 the second; 12 is the length of that text. The low
// bound ends at the offset that stod gives back in colon, and the high bound starts one character
// past it.
std::pair<double, double> yrange(const std::string& script, int panel) {
    std::size_t at = script.find("set yrange [");
    at = panel == 0 ? at : script.find("set yrange [", at + 1);
    std::size_t colon = 0;
    const double lo = std::stod(script.substr(at + 12), &colon);
    return {lo, std::stod(script.substr(at + 12 + colon + 1))};
}

struct Axes {
    const char* what;
    std::vector<LogEntry> entries;
    std::vector<Tick> ticks;
    std::string time_label;
};

class ChartAxes : public testing::Test {
  protected:
    // local_seconds and offset_at both depend on the zone, so it is set once for every test of the
    // suite.
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }
};

TEST_F(ChartAxes, TicksAtCalendarStepsOfLocalTimeAndRangesClearOfTheFrame) {
    const std::int64_t day_start = local_seconds(2026, 3, 29);
    // Three records in 2026 and two in the year 9999 spread the data over millennia, so the ticks
    // fall on the years from 2000 to 10000.
    std::vector<LogEntry> jump = records(local_seconds(2026, 3, 27, 10), 1, 3, [](int) {
        return Reading{210, 100};
    });
    for (const LogEntry& entry : records(local_seconds(9999, 12, 30, 10), 1, 2, [](int) {
             return Reading{211, 100};
         })) {
        jump.push_back(entry);
    }
    std::vector<Tick> minutes;
    for (int minute = 0; minute <= 10; ++minute) {
        minutes.push_back(
            Tick{"09:0" + std::to_string(minute), local_seconds(2026, 10, 25, 9, minute)});
    }
    minutes.front().label += "\n25.10.2026";
    // Built as "09:0" and the number, the last label would read "09:010"; only the first label
    // carries the date.
    minutes.back().label = "09:10";
    // There is no 02:00 tick on this day, because the clocks go forward from 02:00 to 03:00; the
    // ticks follow the local clock, and each midnight also carries the date.
    std::vector<Tick> hours = {{"00:00\n29.03.2026", day_start}};
    for (int hour = 4; hour <= 22; hour += 2) {
        hours.push_back(Tick{(hour < 10 ? "0" : "") + std::to_string(hour) + ":00",
                             local_seconds(2026, 3, 29, hour)});
    }
    hours.push_back(Tick{"00:00\n30.03.2026", local_seconds(2026, 3, 30)});
    std::vector<Tick> days;
    for (int day = 22; day <= 29; ++day) {
        days.push_back(Tick{std::to_string(day) + ".10." + (day == 22 ? "\n2026" : ""),
                            local_seconds(2026, 10, day)});
    }
    const std::vector<std::string> months = {"Apr\n2026", "May", "Jun", "Jul",       "Aug", "Sep",
                                             "Oct",       "Nov", "Dec", "Jan\n2027", "Feb", "Mar"};
    std::vector<Tick> month_starts;
    month_starts.reserve(months.size());
    // The months run from April 2026 on: i = 0 gives year 2026 + 3/12 = 2026 and month 3 % 12 + 1
    // = 4, and i = 9 gives year 2026 + 12/12 = 2027 and month 12 % 12 + 1 = 1.
    for (int i = 0; i < 12; ++i) {
        month_starts.push_back(
            Tick{months[i], local_seconds(2026 + (i + 3) / 12, (i + 3) % 12 + 1, 1)});
    }
    std::vector<Tick> millennia;
    for (int year = 2000; year <= 10000; year += 1000) {
        millennia.push_back(Tick{std::to_string(year), local_seconds(year, 1, 1)});
    }
    const std::vector<Axes> cases = {
        {"ten minutes, the last one and a half at the coldest",
         records(local_seconds(2026, 10, 25, 9), 1, 600,
                 [](int i) {
                     // The temperature falls from 22.5 by 15 tenths over 510 records, reaching
                     // 21.0 at i = 510, and holds there for the last 90 seconds; the light wanders
                     // over 1200 to 1206.
                     return Reading{std::max(210, 225 - i * 15 / 510), 1200 + i % 7};
                 }),
         minutes, "local time, CET (UTC+01:00)"},
        {"the day that clocks go forward: no 02:00, dark at night",
         records(day_start, 60, 23 * 60,
                 [](int i) {
                     return Reading{180 + i % 50, i < 400 ? 0 : 9000};
                 }),
         hours, "local time: CET (UTC+01:00), from 29.03.2026 03:00 CEST (UTC+02:00)"},
        {"a week across the October change, its 25-hour day",
         records(local_seconds(2026, 10, 22), 600, (7 * 24 + 1) * 6,
                 [](int i) {
                     // There are (7 * 24 + 1) * 6 = 1014 records ten minutes apart, 169 hours in
                     // all, the extra hour being the 25-hour day. Every hundredth record reads 0.5
                     // degrees and the others 12.0.
                     return Reading{i % 100 == 0 ? 5 : 120, 300};
                 }),
         days, "local time: CEST (UTC+02:00), from 25.10.2026 02:00 CET (UTC+01:00)"},
        {"a year, a record an hour",
         records(local_seconds(2026, 3, 27), 3600, 8760,
                 [](int i) {
                     // 8760 hourly records make 365 days, with temperatures from -8.0 to 21.9
                     // degrees and light that rises with the hour of the day.
                     return Reading{-80 + i % 300, i % 24 * 1000};
                 }),
         month_starts,
         "local time: CET (UTC+01:00), from 29.03.2026 03:00 CEST (UTC+02:00), from 25.10.2026 "
         "02:00 CET (UTC+01:00)"},
        {"dates that jump from 2026 to 9999", jump, millennia,
         "local time: CET (UTC+01:00) and CEST (UTC+02:00)"},
    };
    for (const Axes& axes : cases) {
        ChartReduction chart;
        for (const LogEntry& entry : axes.entries) {
            add_to_chart(chart, entry);
        }
        // The chart is built record by record, reduced to its data and then turned into a PNG
        // script, which is the only thing the test inspects.
        const ChartData data = chart_data(chart);
        const std::string script = gnuplot_script(data, ChartFormat::png, "a.log");
        EXPECT_EQ(ticks_in(script), axes.ticks) << axes.what;
        EXPECT_NE(script.find("set xlabel '" + axes.time_label + "'"), std::string::npos)
            << axes.what << "\n"
            << script;
        // The coldest and the warmest readings, the darkest and the brightest,
        // lie at least 2 % of the panel's height inside the frame.
        const auto [cold, warm] = yrange(script, 0);
        const auto [dark, bright] = yrange(script, 1);
        const auto [coldest, warmest] = std::minmax_element(
            axes.entries.begin(), axes.entries.end(), [](const LogEntry& a, const LogEntry& b) {
                return a.record.temperature_tenths < b.record.temperature_tenths;
            });
        const auto [darkest, brightest] = std::minmax_element(
            axes.entries.begin(), axes.entries.end(),
            [](const LogEntry& a, const LogEntry& b) { return a.record.light < b.record.light; });
        // With a range of 10 to 30 degrees, for example, the coldest reading must lie at least 0.4
        // degrees above the range's low end.
        EXPECT_GE(coldest->record.temperature_tenths / 10.0 - cold, 0.02 * (warm - cold))
            << axes.what;
        EXPECT_GE(warm - warmest->record.temperature_tenths / 10.0, 0.02 * (warm - cold))
            << axes.what;
        EXPECT_GE(darkest->record.light - dark, 0.02 * (bright - dark)) << axes.what;
        EXPECT_GE(bright - brightest->record.light, 0.02 * (bright - dark)) << axes.what;
    }
}

} // namespace
