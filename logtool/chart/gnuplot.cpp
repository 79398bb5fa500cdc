// SPDX-License-Identifier: MIT
#include "logtool/chart/gnuplot.h"

#include "logtool/chart/chart.h"
#include "logtool/chart/chart_file.h"
#include "logtool/chart/ending_signals.h"
#include "logtool/common/message.h"
#include "logtool/files/file_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The script's bare name inside the private folder; gnuplot is started with that folder as its
// working directory, so it finds the script without a path.
constexpr const char* script_file = "chart.gp";

bool write_file(const std::string& path, const std::string& text) {
    // O_EXCL makes the open fail if a file of that name already exists, rather than writing
    // through it, and mode 0600 keeps the file to the user.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (!write_all(fd, text)) {
        // errno from the failed write is kept across close, so the caller's message names the
        // write's cause rather than anything close might set.
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    // A failing close also counts as a failure, since an error from the write can surface only
    // there.
    return close(fd) == 0;
}

// gnuplot's environment, none of it the user's: its start-up file, its
// variables and a PATH of the user's choosing could run commands.
std::vector<std::string> environment_in(const std::string& folder) {
    // HOME and TMPDIR point into the fresh folder, so a start-up file or temporary file that
    // gnuplot looks for lies there. The fixed UTF-8 locale lets the script's degree sign pass
    // through unchanged.
    return {"PATH=/usr/bin:/bin", "HOME=" + folder, "TMPDIR=" + folder, "LANG=C.UTF-8",
            "LC_ALL=C.UTF-8"};
}

// gnuplot's exit status, or -1 with errno set when it could not be started,
// or when an ending signal came and it was killed.
int spawn_and_wait(const std::string& folder, const HeldSignals& held) {
    std::array<char*, 4> argv{const_cast<char*>("gnuplot"), const_cast<char*>("-d"),
                              const_cast<char*>(script_file), nullptr};
    std::vector<std::string> environment = environment_in(folder);
    // envp points into the strings of environment, so environment must outlive the spawn. The one
    // extra entry stays null and ends the array, as exec requires.
    std::vector<char*> envp(environment.size() + 1, nullptr);
    std::transform(environment.begin(), environment.end(), envp.begin(),
                   [](std::string& variable) { return variable.data(); });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The working directory becomes the folder so that the script's bare file names resolve there.
    // Standard input comes from /dev/null, so gnuplot cannot wait on the terminal.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets the given mask instead of inheriting this process's mask, in which the stop
    // signals and SIGCHLD are blocked.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attributes, &held.mask);
    pid_t pid = 0;
    const int failed =
        posix_spawnp(&pid, "gnuplot", &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // posix_spawnp returns its error number rather than setting errno, so it is copied there
        // for the caller's strerror.
        errno = failed;
        return -1;
    }
    int status = 0;
    if (!wait_for_child(pid, held, status)) {
        return -1;
    }
    // A signal's end is mapped to 128 plus its number, as shells do: SIGSEGV, 11, gives 139.
    // Either way the result is nonzero, so draw reports it as gnuplot failing.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool write_files(const std::string& folder, const std::vector<DataFile>& files) {
    // all_of stops at the first file that cannot be written, which leaves that write's errno for
    // the message.
    return std::ranges::all_of(files, [&folder](const DataFile& file) {
        return write_file(folder + "/" + file.name, file.content);
    });
}

// A new folder of mode 0700 in TMPDIR, or nothing after a message.
std::string make_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place and makes
    // the folder with mode 0700.
    std::string folder =
        std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/picdem-log.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        say("cannot make a temporary folder %s: %s", folder.c_str(), std::strerror(errno));
        return "";
    }
    // gnuplot, which works inside it, needs it as HOME and TMPDIR too.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // If the path cannot be made absolute, the name as made is still returned and used.
    return error ? folder : absolute.lexically_normal().string();
}

// Draws the chart in the folder and puts it into output.
bool draw(const std::string& folder, const std::vector<DataFile>& files, const std::string& script,
          const std::string& chart, const std::string& output, const HeldSignals& held) {
    if (!write_files(folder, files) || !write_file(folder + "/" + script_file, script)) {
        say("cannot write in %s: %s", folder.c_str(), std::strerror(errno));
        return false;
    }
    const int status = spawn_and_wait(folder, held);
    // This is tested before the status: killing gnuplot after a stop signal also gives -1, which
    // must not be reported as gnuplot failing to start.
    if (ending_signal_noted()) {
        return false;
    }
    if (status < 0) {
        say("cannot run gnuplot (Debian package gnuplot-nox): %s", std::strerror(errno));
        return false;
    }
    if (status != 0) {
        say("gnuplot failed with exit status %d", status);
        return false;
    }
    const std::string drawn = folder + "/" + chart;
    // The drawn file is checked as whole before it replaces output; a chart name of unknown format
    // is checked as PNG.
    return chart_complete(drawn, chart_format(chart).value_or(ChartFormat::png)) &&
           place_chart(drawn, output);
}

} // namespace

bool run_gnuplot(const std::vector<DataFile>& files, const std::string& script,
                 const std::string& chart, const std::string& output) {
    // The signals are held before the folder exists and released only after it is removed. A stop
    // signal in between therefore cannot end the process with the folder left behind, and one that
    // arrived takes effect at the release.
    const HeldSignals held = hold_ending_signals();
    const std::string folder = make_folder();
    bool drawn = false;
    if (!folder.empty()) {
        drawn = draw(folder, files, script, chart, output, held);
        std::error_code ignored;
        // A failure to remove the folder is ignored; the result reflects only the drawing.
        std::filesystem::remove_all(folder, ignored);
    }
    release_ending_signals(held);
    return drawn;
}
