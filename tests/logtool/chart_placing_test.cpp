// SPDX-License-Identifier: MIT
// Runs the built picdem-log's plot where the chart cannot be written whole:
// a full disk, a link to a device, or no chart at all. An earlier chart at
// that place must stay as it was.
#include "tests/logtool/plot_support.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/wait.h>

namespace {

const std::string tool = PICDEM_LOG;
// This text is not a picture, so finding it unchanged shows that the chart was not replaced.
const std::string earlier_chart = "the chart of an earlier run";

class ChartPlacing : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }

    // Members are built in the order they are declared, so the folder exists before the log is
    // written into it; each test gets a fresh pair.
    TempFolder folder;
    // Its data files fit into a few kB, its charts do not.
    const std::string log = folder.write_file("log.txt", records(200));
};

// The names in a folder, but for those given.
std::vector<std::string> names_in(const std::string& folder, const std::vector<std::string>& but) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(but.begin(), but.end(), name) == but.end()) {
            names.push_back(name);
        }
    }
    return names;
}

struct FullDisk {
    std::string chart;
    bool temporary_folder_on_it; // otherwise the chart's folder
    std::string err_end;
};

// Two kinds of full disk: when the chart's own folder is on the 32k tmpfs, the write fails with
// ENOSPC, and when only TMPDIR is on it, gnuplot's output is cut short.
TEST_F(ChartPlacing, AFullDiskFailsAndLeavesTheEarlierChart) {
    const std::string cut_short =
        "picdem-log plot: gnuplot left the chart incomplete (is TMPDIR's disk full?)\n";
    for (const FullDisk& disk :
         std::vector<FullDisk>{{"chart.png", false, ": No space left on device\n"},
                               {"chart.svg", false, ": No space left on device\n"},
                               {"chart.png", true, cut_short},
                               {"chart.svg", true, cut_short}}) {
        const std::string full = folder.path("full");
        const SmallDisk small(full, "32k");
        if (!small.mounted()) {
            GTEST_SKIP() << "mounting a tmpfs takes root";
        }
        const std::string charts = disk.temporary_folder_on_it ? folder.path("charts") : full;
        std::filesystem::create_directories(charts);
        // write_file takes a path relative to the test folder, so the chart's path is made
        // relative to it.
        const std::string chart = folder.write_file(
            std::filesystem::relative(charts + "/" + disk.chart, folder.path("")), earlier_chart);
        // TMPDIR is changed only for this case; in the first kind of case it points outside the
        // small disk.
        const EnvironmentChange temporary(
            {{"TMPDIR", disk.temporary_folder_on_it ? full : folder.path("")}});
        // Not run_program, whose files would go on the full disk.
        const int status = wait_status(
            start_program({tool, "plot", log, "-o", chart}, "/dev/null", folder.path("err")));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3)
            << disk.chart << " " << disk.temporary_folder_on_it;
        EXPECT_TRUE(read_file(folder.path("err")).ends_with(disk.err_end))
            << read_file(folder.path("err"));
        EXPECT_EQ(read_file(chart), earlier_chart);
        // Neither folder may keep a temporary chart after a failed run.
        EXPECT_EQ(names_in(charts, {disk.chart}), std::vector<std::string>{});
        EXPECT_EQ(names_in(full, {disk.chart}), std::vector<std::string>{});
        std::filesystem::remove(chart);
    }
}

// On a file system of its own with 1 MB of room, the chart must arrive whole and leave nothing
// else in its folder.
TEST_F(ChartPlacing, ADiskOfItsOwnWithRoomGetsTheWholeChart) {
    const std::string other = folder.path("other");
    const SmallDisk disk(other, "1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs takes root";
    }
    const std::string chart = folder.write_file("other/chart.png", earlier_chart);
    const ProgramRun run = run_program({tool, "plot", log, "-o", chart});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(complete_png(read_file(chart)));
    EXPECT_EQ(names_in(other, {"chart.png"}), std::vector<std::string>{});
}

struct Link {
    std::string to;
    int status;
    std::string err; // after the chart's name
};

TEST_F(ChartPlacing, ALinkToARegularFileHasItReplacedAndAnyOtherIsRefused) {
    const std::string drawn = folder.write_file("drawn.png", earlier_chart);
    for (const Link& link : std::vector<Link>{
             {"/dev/full", 3, ": neither a regular file nor a link to one\n"},
             {folder.path("missing.png"), 3, ": neither a regular file nor a link to one\n"},
             {folder.path(""), 3, ": neither a regular file nor a link to one\n"},
             {drawn, 0, ""}}) {
        const std::string chart = folder.path("chart.png");
        // The link is made anew for each case and removed at its end. A missing target must not be
        // created, and the link itself must stay a link in every case.
        std::filesystem::create_symlink(link.to, chart);
        const ProgramRun run = run_program({tool, "plot", log, "-o", chart});
        EXPECT_EQ(run.status, link.status) << link.to;
        EXPECT_EQ(run.err,
                  link.status == 0 ? "" : "picdem-log plot: cannot write " + chart + link.err)
            << link.to;
        EXPECT_EQ(std::filesystem::read_symlink(chart), link.to);
        EXPECT_FALSE(std::filesystem::exists(folder.path("missing.png")));
        std::filesystem::remove(chart);
    }
    // Only the link to a regular file has its target replaced, here with a complete PNG.
    EXPECT_TRUE(complete_png(read_file(drawn)));
}

TEST_F(ChartPlacing, NoChartLeavesTheEarlierOne) {
    const std::string chart = folder.write_file("chart.png", earlier_chart);
    const std::string empty = folder.write_file("empty.log", "");
    const ProgramRun no_records = run_program({tool, "plot", empty, "-o", chart});
    // An empty log gives nothing to draw: the exit status is 3 and the earlier chart remains.
    EXPECT_EQ(no_records.status, 3);
    EXPECT_EQ(read_file(chart), earlier_chart);

    // A gnuplot that draws the chart and then fails.
    write_script(folder.path("bin/gnuplot"),
                 "#!/bin/sh\n'" + std::string(GNUPLOT) + "' \"$@\"\nexit 1\n");
    // The wrapper runs the real gnuplot and then exits 1, so the tool must treat the exit status
    // as a failure even though a chart was drawn.
    const ProgramRun failed =
        run_program({tool, "plot", log, "-o", chart}, "/dev/null", folder.path("bin"));
    EXPECT_EQ(failed.err, "picdem-log plot: gnuplot failed with exit status 1\n");
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(read_file(chart), earlier_chart);
}

} // namespace
