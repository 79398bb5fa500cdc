// SPDX-License-Identifier: MIT
#include "tests/logtool/support.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Helpers the tests share: they set the time zone, give each test a temporary folder that goes
// away with it, read files back and run a built program with its output captured. run_program
// passes on this process's environment, so a zone set by use_time_zone also holds in the programs
// it starts. It keeps the program's output in a TempFolder of its own and reads it back before
// that folder is removed.
void use_time_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

TempFolder::TempFolder() {
    // mkdtemp replaces the XXXXXX in place, which is why the name is a writable string and not a
    // literal.
    std::string name = (std::filesystem::temp_directory_path() / "logtool-test.XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = name;
}

TempFolder::~TempFolder() {
    std::filesystem::remove_all(path_);
}

std::string TempFolder::path(const std::string& name) const {
    return path_ + "/" + name;
}

std::string TempFolder::write_file(const std::string& name, const std::string& content) const {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads every byte; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

namespace {

// The null-terminated array of C strings that exec takes.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    // One slot more than there are strings, left null, ends the array. The pointers point into
    // texts, which must outlive their use.
    std::vector<char*> pointers(texts.size() + 1, nullptr);
    std::transform(texts.begin(), texts.end(), pointers.begin(),
                   [](const std::string& text) { return const_cast<char*>(text.c_str()); });
    return pointers;
}

} // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input,
                       const std::string& path) {
    const TempFolder folder;
    const std::string out = folder.path("out");
    const std::string err = folder.path("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input comes from the input file, /dev/null by default; the out and err
    // files are created fresh.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // When path is given the inherited PATH is dropped, so the given one is the only PATH the
        // child sees.
        if (path.empty() || !std::string_view(*variable).starts_with("PATH=")) {
            environment.emplace_back(*variable);
        }
    }
    if (!path.empty()) {
        environment.push_back("PATH=" + path);
    }
    std::vector<char*> args = pointers_to(argv);
    std::vector<char*> env = pointers_to(environment);
    pid_t pid = 0;
    // posix_spawn runs args[0] as a path and does not search PATH for it.
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot run " + argv[0]);
    }
    int status = 0;
    // Waits for the child; both files are read before the folder is removed on return.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}
