// SPDX-License-Identifier: MIT
#include "logtool/chart/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Makes an entry whose record keeps the same date and 235 tenths of a degree, the 23.5 of the
// expected rows, and takes only its light and saturated flag from the caller; the chart places it
// by utc alone.
LogEntry entry(std::int64_t utc, int light = 100, bool saturated = false,
               bool after_comment = false) {
    LogEntry made;
    made.record = {{2026, 1, 1, 0, 0, 0}, 235, light, saturated};
    // The offset of 3600 is why the title in the gnuplot test shows 1000 seconds past the epoch as
    // 01:16:40, and why the offset test at the end needs only change the second entry's offset.
    made.time = {utc, 3600};
    made.after_comment = after_comment;
    return made;
}

// Feeds the entries into a fresh reduction one at a time, in the order given, and converts it once
// at the end. Order matters: breaks depend on the step from the entry before, as the case where
// time goes back from 1009 to 1008 shows.
ChartData chart_data(const std::vector<LogEntry>& entries) {
    ChartReduction chart;
    for (const LogEntry& each : entries) {
        add_to_chart(chart, each);
    }
    return chart_data(chart);
}

// Records step seconds apart from utc 1000, all with light 100 and 23.5 degrees; every(1, 2) gives
// the instants 1000 and 1001.
std::vector<LogEntry> every(std::int64_t step, int count) {
    std::vector<LogEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        entries.push_back(entry(1000 + i * step));
    }
    return entries;
}

// Only the last extension of the last path part counts, in any letter case: dir.svg/CHART.PNG is
// png, chart.png.txt is nothing, a bare .svg is svg and a name without a dot is nothing.
TEST(ChartFormat, FollowsTheOutputName) {
    EXPECT_EQ(chart_format("chart.png"), ChartFormat::png);
    EXPECT_EQ(chart_format("dir.svg/CHART.PNG"), ChartFormat::png);
    EXPECT_EQ(chart_format("chart.svg"), ChartFormat::svg);
    EXPECT_EQ(chart_format(".svg"), ChartFormat::svg);
    EXPECT_EQ(chart_format("chart.jpg"), std::nullopt);
    EXPECT_EQ(chart_format("png"), std::nullopt);
    EXPECT_EQ(chart_format("chart.png.txt"), std::nullopt);
}

// The usual step after the steps of a log, one after the other.
std::int64_t usual_after(const std::vector<std::int64_t>& steps) {
    StepMedian median;
    for (const std::int64_t step : steps) {
        add_step(median, step);
    }
    return usual_step(median);
}

// Of the 50 steps, 47 are 60, so the 61, the 59 and the one step of 3600 leave the median at 60.
// Sorted, {5, 1} is 1, 5 and the upper middle wins; the last case sorts to five of -50 and three
// of 100, its upper middle is -50, and a median that is not positive comes out as one second.
TEST(UsualStep, IsTheMedianOfTheStepsSoFar) {
    std::vector<std::int64_t> steps(49, 60);
    steps[10] = 61; // a step of 61 and one of 59
    steps[11] = 59;
    steps.push_back(3600); // an hour without records
    EXPECT_EQ(usual_after(steps), 60);
    EXPECT_EQ(usual_after({1, 2, 2, 1, 9, 9, 9}), 2);
    EXPECT_EQ(usual_after({5, 1}), 5); // the upper of an even count
    EXPECT_EQ(usual_after({3, 100, 100, 1, 1, 1, 1}), 1);
    EXPECT_EQ(usual_after({100, 100, 100, -50, -50, -50, -50, -50}), 1);
}

// Both no steps at all and a median of zero give one second, so the usual step is not zero in
// either case.
TEST(UsualStep, IsOneSecondWithoutSteps) {
    EXPECT_EQ(usual_after({}), 1);
    EXPECT_EQ(usual_after({0, 0, 0, 0}), 1);
}

// Each step is added before it is judged, so it counts toward its own median. After three steps of
// 10 the median is 10 and a step of 30, exactly three times that, does not break; 31, with the
// median still 10 among 10, 10, 10, 30, 31, does.
TEST(BreaksAt, OnlyStepsOfMoreThanThreeIntervals) {
    StepMedian steps;
    for (int i = 0; i < 3; ++i) {
        add_step(steps, 10);
    }
    EXPECT_FALSE(breaks_at(steps, 10, false));
    add_step(steps, 30);
    EXPECT_FALSE(breaks_at(steps, 30, false));
    add_step(steps, 31);
    EXPECT_TRUE(breaks_at(steps, 31, false));
}

// A break comes after a comment whatever the step, and wherever time goes back; a zero step, two
// records at the same second, keeps the line going.
TEST(BreaksAt, AfterCommentsAndWhereTimeGoesBack) {
    StepMedian steps;
    add_step(steps, 1);
    EXPECT_TRUE(breaks_at(steps, 1, true));
    add_step(steps, -1);
    EXPECT_TRUE(breaks_at(steps, -1, false));
    add_step(steps, 0);
    EXPECT_FALSE(breaks_at(steps, 0, false));
}

// The steps are 1, 2, 1, 1, 4 and -1. The comment before 1004 breaks after 1003, the jump of 4
// against a median of 1 breaks after 1005, and the step back to 1008 breaks again, so 1009 and
// 1008 each stand alone and go to lone instead of lines.
TEST(ChartData, BreaksLinesAndListsSaturatedAndLoneReadingsApart) {
    std::vector<LogEntry> entries = {
        entry(1000, 1200), entry(1001, -1), entry(1003, 40000, true), entry(1004, 5, false, true),
        entry(1005, 6),    entry(1009, 7),  entry(1008, 32000, true)};
    // Unknown light of -1 comes out as NaN, and a temperature of zero still shows as 0.0 and sets
    // the coldest value.
    entries[1].record.temperature_tenths = 0;
    entries[2].record.temperature_tenths = 5119;
    const ChartData data = chart_data(entries);
    // Each run of connected rows ends in an empty line, the separator gnuplot takes between lines,
    // including the last run.
    EXPECT_EQ(data.lines, "1000 23.5 1200\n"
                          "1001 0.0 NaN\n"
                          "1003 511.9 40000\n"
                          "\n"
                          "1004 23.5 5\n"
                          "1005 23.5 6\n"
                          "\n");
    // Each with the size of its dot: a record alone is not a speck.
    EXPECT_EQ(data.lone, "1009 23.5 7 1.2\n1008 23.5 32000 1.2\n");
    // Saturated far above the ordinary readings: marked at the top of the scale.
    EXPECT_EQ(data.saturated, "1003 1260 1\n1008 1260 1\n");
    // last_x is the latest instant, 1009, not that of the last entry, 1008.
    EXPECT_EQ(data.first_x, 1000);
    EXPECT_EQ(data.last_x, 1009);
    EXPECT_EQ(data.coldest_tenths, 0);
    EXPECT_EQ(data.warmest_tenths, 5119);
    // 1260 is the brightest ordinary reading, 1200, plus a twentieth of it; the saturated 40000
    // and 32000, being far above, do not raise it.
    EXPECT_EQ(data.light_top, 1260);
}

TEST(ChartData, KeepsOfEachPixelColumnItsEndsAndExtremes) {
    // 24000 records, one a second, are 20 to a column of the chart's 1200.
    std::vector<LogEntry> entries = every(1, 24000);
    entries[5].record.temperature_tenths = 150;
    entries[7].record.temperature_tenths = 250;
    entries[3].record.light = 10;
    entries[4].record.light = -1;
    entries[11].record.light = 900;
    const ChartData data = chart_data(entries);
    // Of the first column, 1000 to 1019, only its first and last rows and the rows of its extremes
    // are kept: lowest light 10 at 1003, unknown light at 1004, coldest 15.0 at 1005, warmest 25.0
    // at 1007 and brightest 900 at 1011. The cut stops at 1020, where the next column begins.
    EXPECT_EQ(data.lines.substr(0, data.lines.find("1020 ")), "1000 23.5 100\n"
                                                              "1003 23.5 10\n"
                                                              "1004 23.5 NaN\n"
                                                              "1005 15.0 100\n"
                                                              "1007 25.0 100\n"
                                                              "1011 23.5 900\n"
                                                              "1019 23.5 100\n");
    // Bounds the rows over all 1200 columns, however many records fall into each.
    EXPECT_LT(std::count(data.lines.begin(), data.lines.end(), '\n'), 1200 * 6 + 1);
    // The last record, 1000 + 23999, closes the final piece with its empty line.
    EXPECT_TRUE(data.lines.ends_with("\n24999 23.5 100\n\n"));
}

TEST(ChartData, PlacesReadingsAtTheirInstantsWhateverTheClockShows) {
    // An hour apart, at 1:00 +01:00 and 3:00 +02:00.
    std::vector<LogEntry> entries = {entry(1774746000), entry(1774749600)};
    // Only the offset differs: the x values stay the utc instants, one hour apart, though the wall
    // clocks read two hours apart.
    entries[1].time.utc_offset = 7200;
    EXPECT_EQ(chart_data(entries).lines, "1774746000 23.5 100\n1774749600 23.5 100\n\n");
}

// With no known light the top falls back to 1, so the light axis still has a range above zero.
TEST(ChartData, KnowsNoBrightnessWhereNoLightValueIsKnown) {
    EXPECT_EQ(chart_data({entry(1000, -1), entry(1001, -1)}).light_top, 1);
}

TEST(GnuplotScript, NamesOnlyItsOwnFilesAndQuotesTheTitle) {
    const std::string script =
        gnuplot_script(chart_data(every(1, 2)), ChartFormat::png, "|it's.log");
    // The script refers to its chart and data files by bare names, whatever output path the caller
    // has in mind.
    EXPECT_NE(script.find("set output 'chart.png'\n"), std::string::npos) << script;
    EXPECT_NE(script.find("plot 'lines.dat' using 1:2"), std::string::npos) << script;
    EXPECT_NE(gnuplot_script(chart_data(every(1, 2)), ChartFormat::svg, "a.log")
                  .find("set output 'chart.svg'\n"),
              std::string::npos);
    // The quote in the log name is doubled inside the single-quoted title, and the two ends, 1000
    // and 1001 seconds with entry's one-hour offset, read 01:16:40 and 01:16:41.
    EXPECT_NE(script.find("title '|it''s.log, 01.01.1970 01:16:40 to 01.01.1970 01:16:41'"),
              std::string::npos)
        << script;
}

} // namespace

namespace {

long count_of(const std::string& text, const std::string& part) {
    long count = 0;
    // Resumes one character past each match, so overlapping matches count too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The x of the rows on either side of each blank line.
std::vector<std::pair<std::string, std::string>> breaks_in(const std::string& lines) {
    std::vector<std::pair<std::string, std::string>> breaks;
    // The test at + 2 < size skips an empty line at the very end, so only breaks between rows
    // count. For the first row, rfind finds no newline and npos + 1 wraps to 0, the start of the
    // text.
    for (std::size_t at = lines.find("\n\n"); at != std::string::npos && at + 2 < lines.size();
         at = lines.find("\n\n", at + 1)) {
        const std::size_t before = lines.rfind('\n', at - 1) + 1;
        breaks.emplace_back(lines.substr(before, lines.find(' ', before) - before),
                            lines.substr(at + 2, lines.find(' ', at + 2) - at - 2));
    }
    return breaks;
}

TEST(ChartReduction, ALongLogKeepsItsBreaksAndMarksInBoundedMemory) {
    ChartReduction chart;
    std::size_t most = 0;
    std::int64_t utc = 1000;
    // Record i lands at 1001 + i before the gap, so the reconnection at i = 100000 breaks between
    // 101000 and 101001. From i = 200000 on it lands at 8200 + i: the gap breaks between 201000
    // and 208200, and records 300000, 350000 and 380000 sit at 308200, 358200 and 388200.
    for (int i = 0; i < 400000; ++i) {
        utc += i == 200000 ? 7200 : 1;                                 // two hours without records
        LogEntry each = entry(utc, 100 + i % 900, false, i == 100000); // a reconnection
        // Temperatures run from 200 to 249 tenths, the coldest and warmest expected; the replaced
        // records below take 200 and stay in that range.
        each.record.temperature_tenths = 200 + i % 50;
        if (i == 300000) {
            each.record = {{}, 200, 950, true};
        } else if (i == 380000) {
            each.record = {{}, 200, 5000000, true};
        } else if (i == 350000) {
            // Record 350000 keeps 200 + 0 tenths, hence its row of 20.0 beside NaN.
            each.record.light = -1;
        }
        add_to_chart(chart, each);
        // The piece count is sampled after every record, so the peak is checked against
        // most_pieces, not just the end state.
        most = std::max(most, chart.pieces.size());
    }
    EXPECT_LE(most, most_pieces);
    const ChartData data = chart_data(chart);
    // Exactly the two breaks, between the records either side of them.
    EXPECT_EQ(breaks_in(data.lines), (std::vector<std::pair<std::string, std::string>>{
                                         {"101000", "101001"}, {"201000", "208200"}}));
    EXPECT_EQ(data.lone, "");
    // The saturated reading on the scale, the one far above it at its top.
    EXPECT_EQ(data.light_top, 999 + 999 / 20);
    EXPECT_EQ(data.saturated, "308200 950 0\n388200 1048 1\n");
    EXPECT_NE(data.lines.find("\n358200 20.0 NaN\n"), std::string::npos);
    EXPECT_EQ(data.coldest_tenths, 200);
    EXPECT_EQ(data.warmest_tenths, 249);
    // A few rows per pixel column, whatever the log's length.
    EXPECT_LT(count_of(data.lines, "\n"), chart_width * 8);
}

// Every record follows a comment, so each begins a piece of its own, lines stays empty and every
// record goes to lone; the dots between the first and the last take the smaller size 0.5.
TEST(ChartReduction, RecordsEachBetweenCommentsStayDotsOfBoundedNumber) {
    ChartReduction chart;
    for (int i = 0; i < 100000; ++i) {
        add_to_chart(chart, entry(1000 + i, 100 + i % 7, false, true));
    }
    const ChartData data = chart_data(chart);
    EXPECT_EQ(data.lines, "");
    // The first and the last stand alone; those between share their columns.
    EXPECT_TRUE(data.lone.starts_with("1000 23.5 100 1.2\n1001 23.5 101 0.5\n"))
        << data.lone.substr(0, 100);
    // The last record is i = 99999, at 100999 with light 100 + 99999 % 7.
    EXPECT_TRUE(
        data.lone.ends_with(" 0.5\n100999 23.5 " + std::to_string(100 + 99999 % 7) + " 1.2\n"));
    EXPECT_LT(count_of(data.lone, "\n"), chart_width * 3 * 7);
}

// One scale case: the readings repeated 1000 times, the expected light_top, and how many saturated
// marks carry the above-the-scale flag 1.
struct LightScale {
    const char* what;
    std::vector<std::pair<std::int32_t, bool>> readings; // light, saturated; repeated 1000 times
    std::int32_t top;
    long marked_above;
};

TEST(ChartData, ScalesLightToTheOrdinaryReadingsWhenAFewAreFarAbove) {
    const std::vector<LightScale> cases = {
        {"a few saturated readings of the range of factor 120",
         {{1000, false}, {2000, false}, {3000, false}, {4000000, true}},
         3150,
         1000},
        {"saturated readings a little above the others",
         {{1000, false}, {30000, false}, {45000, true}},
         47250,
         0},
        {"no reading saturated", {{1000, false}, {3000, false}}, 3150, 0},
    };
    // In the first case the ordinary top 3000 gives 3150, and the 1000 saturated readings of
    // 4000000 are marked above. In the second the saturated 45000 is near the 30000 readings and
    // itself sets the top, 45000 + 2250 = 47250, so none is above. Readings are 60 seconds apart,
    // and the expected count is capped at 1200.
    for (const LightScale& scale : cases) {
        std::vector<LogEntry> entries;
        for (int i = 0; i < 1000; ++i) {
            for (const auto& [light, saturated] : scale.readings) {
                entries.push_back(
                    entry(1000 + static_cast<std::int64_t>(entries.size()) * 60, light, saturated));
            }
        }
        const ChartData data = chart_data(entries);
        EXPECT_EQ(data.light_top, scale.top) << scale.what;
        EXPECT_EQ(count_of(data.saturated, " 1\n"), std::min(scale.marked_above, 1200L))
            << scale.what;
    }
}

// One legend case: the reading of record i and the titles that must appear; every other title in
// the full list must be absent.
struct Legend {
    const char* what;
    std::function<std::pair<std::int32_t, bool>(int)> reading; // light, saturated of record i
    std::vector<std::string> marks;                            // the legend's names of marks
};

TEST(GnuplotScript, TheLegendNamesEachKindOfMarkThatTheChartHas) {
    const std::vector<std::string> all = {"'saturated (err)'", "'saturated (err), above the scale'",
                                          "'above the scale'"};
    // The three cases are saturated 40000 beside ordinary 30000, which stays on the scale; every
    // third record saturated at 4000000 beside 1000 and 2000, which lies above it; and one
    // unsaturated 400000 in each 2000 records, which is above the scale without being saturated.
    const std::vector<Legend> cases = {
        {"saturated on the scale",
         [](int i) {
             return std::pair{i % 2 == 0 ? 30000 : 40000, i % 2 == 1};
         },
         {"'saturated (err)'"}},
        {"every saturated reading far above the scale",
         [](int i) {
             return std::pair{i % 3 == 2 ? 4000000 : 1000 + i % 3 * 1000, i % 3 == 2};
         },
         {"'saturated (err), above the scale'"}},
        {"a few columns far brighter than the rest, none saturated",
         [](int i) {
             return std::pair{i % 2000 == 0 ? 400000 : 1000, false};
         },
         {"'above the scale'"}},
    };
    for (const Legend& legend : cases) {
        std::vector<LogEntry> entries;
        for (int i = 0; i < 10000; ++i) {
            const auto [light, saturated] = legend.reading(i);
            entries.push_back(entry(1000 + std::int64_t{i} * 60, light, saturated));
        }
        const std::string script = gnuplot_script(chart_data(entries), ChartFormat::png, "a.log");
        for (const std::string& mark : all) {
            const bool wanted =
                std::find(legend.marks.begin(), legend.marks.end(), mark) != legend.marks.end();
            EXPECT_EQ(script.find("title " + mark) != std::string::npos, wanted)
                << legend.what << ": " << mark;
        }
    }
}

TEST(GnuplotScript, TitleGivesEachEndInItsOwnLocalTime) {
    // 1:00 +01:00 and 3:00 +02:00, an hour apart, on the day summer time begins.
    std::vector<LogEntry> entries = {entry(1774742400), entry(1774746000)};
    // The first end keeps entry's offset of 3600 and the second gets 7200, so instants an hour
    // apart read 01:00:00 and 03:00:00, each in its own offset.
    entries[1].time.utc_offset = 7200;
    EXPECT_NE(gnuplot_script(chart_data(entries), ChartFormat::svg, "a.log")
                  .find("title 'a.log, 29.03.2026 01:00:00 to 29.03.2026 03:00:00'"),
              std::string::npos);
}

TEST(GnuplotScript, TitleShowsNoControlCharacterNorBrokenUtf8) {
    const std::string script = gnuplot_script(chart_data(every(1, 2)), ChartFormat::svg,
                                              "t\u00e9\x01mp\xff\xc3.log\n\x7f\xef\xbf\xbe");
    // The control bytes 0x01, newline and 0x7f, the lone 0xff and the 0xc3 left without a
    // continuation byte each become U+FFFD; the three closing bytes become three more, making five
    // after .log. The é, valid UTF-8, is kept.
    EXPECT_NE(script.find("title 't\u00e9\ufffdmp\ufffd\ufffd.log\ufffd\ufffd\ufffd\ufffd\ufffd, "),
              std::string::npos)
        << script;
}

} // namespace
