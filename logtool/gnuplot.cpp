/*
 * Draws a chart by writing the data files and a gnuplot script into a fresh temporary folder,
 * running gnuplot there and handing the chart it made to place_chart. run_gnuplot keeps the order:
 * make the folder, write every file, spawn gnuplot with the folder as its working directory so the
 * script's relative names resolve, wait for it, and place the chart only on exit status 0.
 * Whatever happened, it then removes the files it knows of and the folder.
 */
#include "logtool/gnuplot.h"

#include "logtool/chart_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* script_file = "chart.gp";

bool write_file(const std::string& path, const std::string& text) {
    // O_EXCL makes any name already in the folder a failure, so two data files with one name, or
    // one named chart.gp, stop the run before gnuplot starts.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            const int saved = errno;
            close(fd);
            // Restored after close so that the caller's strerror reports the write's error and not
            // one from close.
            errno = saved;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return close(fd) == 0;
}

// The exit status of gnuplot run on the script in the folder, or -1 with
// errno set when it could not be started.
int spawn_and_wait(const std::string& folder) {
    std::array<char*, 3> argv{const_cast<char*>("gnuplot"), const_cast<char*>(script_file),
                              nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // gnuplot starts inside the folder, which is why only the bare script name is passed.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A signal is reported as 128 plus its number: SIGKILL gives 137, which run_gnuplot treats
    // like any non-zero exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool write_files(const std::string& folder, const std::vector<DataFile>& files) {
    return std::ranges::all_of(files, [&folder](const DataFile& file) {
        return write_file(folder + "/" + file.name, file.content);
    });
}

} // namespace

bool run_gnuplot(const std::vector<DataFile>& files, const std::string& script,
                 const std::string& chart, const std::string& output) {
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so folder must be a
    // writable std::string.
    std::string folder =
        std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/picdem-log.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "picdem-log: cannot make a temporary folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return false;
    }
    const std::string script_path = folder + "/" + script_file;
    const std::string chart_path = folder + "/" + chart;
    bool drawn = false;
    if (!write_files(folder, files) || !write_file(script_path, script)) {
        std::fprintf(stderr, "picdem-log: cannot write in %s: %s\n", folder.c_str(),
                     std::strerror(errno));
    } else if (const int status = spawn_and_wait(folder); status < 0) {
        std::fprintf(stderr, "picdem-log: cannot run gnuplot (Debian package gnuplot-nox): %s\n",
                     std::strerror(errno));
    } else if (status != 0) {
        std::fprintf(stderr, "picdem-log: gnuplot failed with exit status %d\n", status);
    } else {
        drawn = place_chart(chart_path, output);
    }
    for (const DataFile& file : files) {
        unlink((folder + "/" + file.name).c_str());
    }
    unlink(script_path.c_str());
    unlink(chart_path.c_str());
    rmdir(folder.c_str());
    return drawn;
}
