// SPDX-License-Identifier: MIT
// Runs the built picdem-log's plot with names, an environment and signals
// that would make gnuplot run commands or leave its files behind.
#include "tests/logtool/plot_support.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace {

// Runs picdem-log's plot under conditions that would make gnuplot act on more than the chart, and
// checks that it does not. Output names and a TMPDIR in pipe, redirect or tilde forms must give a
// complete PNG at the literal name and nothing else. A start-up file and the user's variables must
// not reach gnuplot, which a script named gnuplot records. A signal to picdem-log while a slow
// gnuplot draws must end both and leave no temporary folder or chart. Each test gets a fresh
// TempFolder and a 20-record log from the fixture.
const std::string tool = PICDEM_LOG;
const std::string gnuplot = GNUPLOT;

class PlotSafety : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }

    TempFolder folder;
    // Members are built in declaration order, so folder exists before log is written into it;
    // swapping the two would break this.
    const std::string log = folder.write_file("log.txt", records(20));
};

struct TrickyName {
    std::string output;        // relative to the working folder
    std::string tmpdir;        // a folder made in the working folder, when given
    std::string made_by_trick; // what gnuplot would make of them
};

TEST_F(PlotSafety, NamesThatGnuplotWouldRunOrExpandAreOnlyNames) {
    const WorkingFolder inside(folder.path(""));
    // The "~" folder lets the literal name "~/by-tilde.png" be written, while HOME points at
    // "home", where an expanded tilde would put the file.
    std::filesystem::create_directories(folder.path("home"));
    std::filesystem::create_directories(folder.path("~"));
    const EnvironmentChange home({{"HOME", folder.path("home")}});
    for (const TrickyName& name :
         std::vector<TrickyName>{{"|touch by-output #.png", "", "by-output"},
                                 {"~/by-tilde.png", "", "home/by-tilde.png"},
                                 {"chart.png", "<touch by-tmpdir #", "by-tmpdir"}}) {
        std::vector<std::pair<std::string, std::string>> tmpdir;
        if (!name.tmpdir.empty()) {
            std::filesystem::create_directories(folder.path(name.tmpdir));
            // Given relatively, so TMPDIR holds exactly the characters of the folder name made
            // here in the working folder.
            tmpdir.emplace_back("TMPDIR", name.tmpdir);
        }
        // An empty list changes nothing; the change is undone at the end of each pass, before the
        // next name.
        const EnvironmentChange temporary(tmpdir);
        const ProgramRun run = run_program({tool, "plot", log, "-o", name.output});
        EXPECT_EQ(run.err, "") << name.output;
        EXPECT_EQ(run.status, 0) << name.output;
        // The chart is looked for under the literal output name, so each case passes only if the
        // name was taken as a plain file name.
        EXPECT_TRUE(complete_png(read_file(folder.path(name.output)))) << name.output;
        EXPECT_FALSE(std::filesystem::exists(folder.path(name.made_by_trick))) << name.output;
    }
}

TEST_F(PlotSafety, GnuplotRunsWithoutTheUsersStartUpFileAndEnvironment) {
    const std::string marker = folder.path("start-up file ran");
    // The .gnuplot in the folder that HOME names would touch marker if gnuplot read it.
    static_cast<void>(folder.write_file(".gnuplot", "system('touch \"" + marker + "\"')\n"));
    const EnvironmentChange user({{"HOME", folder.path("")},
                                  {"GNUPLOT_LIB", folder.path("")},
                                  {"PICDEM_TEST_SECRET", "kept from gnuplot"}});
    const ProgramRun run = run_program({tool, "plot", log, "-o", folder.path("chart.png")});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // What gnuplot gets, as a stand-in that notes it and then runs gnuplot.
    write_script(folder.path("bin/gnuplot"), "#!/bin/sh\n{ echo \"$*\"; pwd; env | sort; } >'" +
                                                 folder.path("seen") + "'\nexec '" + gnuplot +
                                                 "' \"$@\"\n");
    std::filesystem::create_directories(folder.path("tmp"));
    const EnvironmentChange temporary({{"TMPDIR", folder.path("tmp")}});
    // The script in bin records its arguments, working folder and sorted environment into seen,
    // then runs gnuplot with the same arguments; bin is passed to run_program, and seen exists
    // only if the script ran.
    const ProgramRun seen_run = run_program({tool, "plot", log, "-o", folder.path("chart.png")},
                                            "/dev/null", folder.path("bin"));
    EXPECT_EQ(seen_run.status, 0) << seen_run.err;
    const std::string seen = read_file(folder.path("seen"));
    // seen holds the argument line, then the pwd line, then one line per variable; these two
    // offsets split off the first two.
    const std::size_t arguments_end = seen.find('\n');
    const std::size_t folder_end = seen.find('\n', arguments_end + 1);
    const std::string private_folder =
        seen.substr(arguments_end + 1, folder_end - arguments_end - 1);
    // gnuplot gets a relative script name, so it has to run in the private folder that pwd
    // printed.
    EXPECT_EQ(seen.substr(0, arguments_end), "-d chart.gp");
    EXPECT_TRUE(private_folder.starts_with(folder.path("tmp/picdem-log."))) << seen;
    for (const std::string& variable :
         std::vector<std::string>{"HOME=" + private_folder, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  "PATH=/usr/bin:/bin", "TMPDIR=" + private_folder}) {
        // The newlines on both sides make each entry match a whole line; every env line follows
        // the pwd line, so each has a newline before it.
        EXPECT_NE(seen.find("\n" + variable + "\n"), std::string::npos) << variable << "\n" << seen;
    }
    EXPECT_EQ(seen.find("GNUPLOT_"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("PICDEM_TEST_SECRET"), std::string::npos) << seen;
}

// A gnuplot that notes its process id and, having drawn the chart, waits.
std::string slow_gnuplot(const std::string& pid_file) {
    // The pid goes to a .new file that is then renamed, so the polling test never reads a
    // half-written number; exec keeps the shell's pid, so $$ is gnuplot's own. 'pause 60' runs
    // after the chart script.
    return "#!/bin/sh\necho $$ >'" + pid_file + ".new'\nmv '" + pid_file + ".new' '" + pid_file +
           "'\nexec '" + gnuplot + "' \"$@\" -e 'pause 60'\n";
}

TEST_F(PlotSafety, ASignalWhileGnuplotDrawsEndsItAndRemovesTheFolder) {
    const std::string pid_file = folder.path("gnuplot.pid");
    write_script(folder.path("bin/gnuplot"), slow_gnuplot(pid_file));
    std::filesystem::create_directories(folder.path("tmp"));
    const EnvironmentChange environment(
        {{"PATH", folder.path("bin") + ":/usr/bin:/bin"}, {"TMPDIR", folder.path("tmp")}});
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Removed first, so the wait below sees only this run's gnuplot.
        std::filesystem::remove(pid_file);
        const pid_t run = start_program({tool, "plot", log, "-o", folder.path("chart.png")},
                                        folder.path("out"), folder.path("err"));
        // Polls every 10 ms for up to 30 s until gnuplot has started; otherwise the assertion
        // shows picdem-log's standard error.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(pid_file) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::filesystem::exists(pid_file)) << read_file(folder.path("err"));
        const pid_t drawing = std::stoi(read_file(pid_file));
        kill(run, signal);
        const int status = wait_status(run);
        // picdem-log must end by the very signal sent, not exit with a status.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
        // kill with signal 0 only tests for the process; ESRCH means none is left.
        const bool gnuplot_gone = kill(drawing, 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(gnuplot_gone) << signal;
        if (!gnuplot_gone) {
            // Kills a gnuplot left behind so it does not outlive the test.
            kill(drawing, SIGKILL);
        }
        // The private folder under TMPDIR must be gone, and no chart left at the output name.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path("tmp"))) << signal;
        EXPECT_FALSE(std::filesystem::exists(folder.path("chart.png"))) << signal;
    }
}

} // namespace
