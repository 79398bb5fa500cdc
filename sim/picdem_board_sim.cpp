// SPDX-License-Identifier: MIT
// picdem-board-sim: runs a command with an emulated board attached, so the
// logger can be watched at work without hardware.
#include "sim/board_sim.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t child_pid = 0;

void forward_signal(int sig) {
    if (child_pid > 0) {
        kill(child_pid, sig);
    }
}

constexpr const char* usage_text =
    "usage: picdem-board-sim [--log FILE] [--script FILE] [--] COMMAND [ARG...]\n"
    "       picdem-board-sim --help | --version\n"
    "Runs COMMAND with an emulated PICDEM FS USB demo board on USB bus 001.\n"
    "  --log FILE     write every exchange with the board to FILE\n"
    "  --script FILE  answer the first commands as FILE says, one a line:\n"
    "                 'reply 40 0b' (hex bytes), 'withhold' or 'fail_write';\n"
    "                 then go on with generated readings\n"
    "See picdem-board-sim(1).\n";

// A usage error: the reason, and where to look.
int misuse(const std::string& why) {
    std::fprintf(stderr, "picdem-board-sim: %s\nTry 'picdem-board-sim --help'.\n", why.c_str());
    return 2;
}

// Standard output is what --help and --version are for: a failed write is
// a failure.
int print(const std::string& text) {
    return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

// umockdev's preload in the command, and this process itself, take the lowest
// free descriptors for their sockets and files; a standard stream left closed
// would become one of those, and the command would write into the emulation.
// /dev/null keeps them apart, and the command still writes nowhere there.
void fill_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) {
            std::perror("picdem-board-sim: /dev/null");
            std::exit(1);
        }
    }
}

std::string read_file(const std::string& path) {
    const std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read the script " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// This process's environment with the board's settings in place of any of the
// same names. umockdev's threads are running by now, so the child must be
// given its environment ready-made instead of changing it after a fork.
std::vector<std::string> child_environment(const sim::Board& board) {
    const std::vector<std::string> settings = board.child_environment();
    std::vector<std::string> environment;
    for (char* const* entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const bool replaced =
            std::any_of(settings.begin(), settings.end(), [variable](const std::string& setting) {
                return variable.substr(0, variable.find('=')) ==
                       std::string_view(setting).substr(0, setting.find('='));
            });
        if (!replaced) {
            environment.emplace_back(variable);
        }
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), list.begin(),
                   [](std::string& text) { return text.data(); });
    return list;
}

// Ctrl-C reaches the whole process group: let it end the command, then
// report how the command ended.
void forward_termination_signals() {
    std::signal(SIGINT, SIG_IGN);
    struct sigaction forward = {};
    forward.sa_handler = forward_signal;
    sigaction(SIGTERM, &forward, nullptr);
    sigaction(SIGHUP, &forward, nullptr);
    sigaction(SIGQUIT, &forward, nullptr);
}

// The command's exit status, or 128 and the signal that ended it.
int run(char* const command[], const sim::Board& board) {
    std::vector<std::string> environment = child_environment(board);
    const std::vector<char*> envp = pointers(environment);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The command starts as if from a shell, whatever this process was
    // given: no signal ignored (a SIGPIPE ignored by a service manager would
    // keep a logger writing into a pipe that nobody reads) and none blocked.
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, command[0], nullptr, &attributes, command, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "picdem-board-sim: %s: %s\n", command[0], std::strerror(error));
        return 127;
    }
    child_pid = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("picdem-board-sim: waitpid");
            return 1;
        }
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace

int main(int argc, char* argv[]) {
    fill_closed_standard_streams();
    int first = 1;
    std::string log_path;
    std::string script_path;
    while (first < argc && argv[first][0] == '-') {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (option == "--help" || option == "-h") {
            return print(usage_text);
        }
        if (option == "--version") {
            return print("picdem-board-sim " PICDEM_VERSION "\n");
        }
        if (option != "--log" && option != "--script") {
            return misuse("unknown option '" + option + "'");
        }
        if (first + 1 >= argc) {
            return misuse("option '" + option + "' needs a FILE");
        }
        (option == "--log" ? log_path : script_path) = argv[first + 1];
        first += 2;
    }
    if (first >= argc) {
        return misuse("no COMMAND to run");
    }

    try {
        sim::Board board;
        board.log_to(log_path);
        if (!script_path.empty()) {
            board.script(sim::parse_script(read_file(script_path)));
        }
        forward_termination_signals();
        return run(argv + first, board);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "picdem-board-sim: %s\n", error.what());
        return 1;
    }
}
