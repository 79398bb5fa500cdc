// SPDX-License-Identifier: MIT
#include "tests/logtool/plot_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// Helpers for the plot tests: records writes a log of count records, one a second from 9:10:00;
// complete_png checks a chart file's first and last bytes; write_script and start_program write
// and launch programs with chosen standard streams and default signal handling, and wait_status
// collects their status. EnvironmentChange, WorkingFolder and SmallDisk each change process state
// in their constructor and undo it in their destructor, so they must be scoped around the runs
// they affect; the environment and working folder they set are inherited by programs started
// meanwhile.
std::string records(int count) {
    std::string log;
    for (int i = 0; i < count; ++i) {
        const std::string minutes = std::to_string(i / 60 + 10);
        // Example: i = 65 gives minutes "11" and seconds "05", so the line starts "9:11:05", with
        // temperature "23,5" and light 1065.
        const std::string seconds = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
        log.append("14.12.2013;9:")
            .append(minutes)
            .append(":")
            .append(seconds)
            .append(";23,")
            .append(std::to_string(i % 10))
            .append(";\u00b0C;")
            .append(std::to_string(1000 + i))
            .append(";ok;\n");
    }
    return log;
}

bool complete_png(const std::string& content) {
    // Needs the PNG signature at the start and an empty IEND chunk, 12 bytes with its length and
    // check value, at the very end, so a cut-off file fails.
    return content.starts_with("\x89PNG\r\n\x1a\n") &&
           content.ends_with(std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

void write_script(const std::string& path, const std::string& text) {
    const std::filesystem::path file(path);
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before the
    // permissions change.
    std::ofstream(path, std::ios::binary) << text;
    // owner_all replaces every permission bit with read, write and execute for the owner only.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

pid_t start_program(const std::vector<std::string>& argv, const std::string& out,
                    const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A test run in the background of a shell inherits SIGINT ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without both flags the default actions and the empty mask set above would not be applied to
    // the child.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // One slot more than argv for the null pointer posix_spawn needs at the end; the pointers stay
    // valid while argv lives, which covers the call.
    std::vector<char*> args(argv.size() + 1, nullptr);
    std::transform(argv.begin(), argv.end(), args.begin(),
                   [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
    pid_t pid = 0;
    // posix_spawn does no PATH search, so argv[0] must be a path; environ passes this process's
    // current environment, including any EnvironmentChange.
    const int failed = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot run " + argv[0]);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    // Waits again when a signal interrupts it; any other failure returns with status still 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

EnvironmentChange::EnvironmentChange(
    const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
        const char* old = std::getenv(name.c_str());
        // A variable that was unset is noted as nullopt, so the destructor unsets it instead of
        // setting it empty.
        before_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
}

EnvironmentChange::~EnvironmentChange() {
    for (const auto& [name, value] : before_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

WorkingFolder::WorkingFolder(const std::string& folder)
    : before_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
    std::filesystem::current_path(before_);
}

SmallDisk::SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
    std::filesystem::create_directories(folder);
    // mounted_ records success, so the destructor unmounts only a mount made here; without the
    // privilege, callers see mounted() false.
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        umount(folder_.c_str());
    }
}
