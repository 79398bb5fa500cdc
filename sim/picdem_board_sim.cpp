// picdem-board-sim: runs a command with an emulated board attached, so the
// logger can be watched at work without hardware.
#include "board_sim.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

void usage() {
    std::fputs("usage: picdem-board-sim [--log FILE] [--script FILE] [--] COMMAND [ARG...]\n"
               "Runs COMMAND with an emulated PICDEM FS USB demo board on USB bus 001.\n"
               "  --log FILE     write every exchange with the board to FILE\n"
               "  --script FILE  answer the first commands as FILE says, one a line:\n"
               "                 'reply 40 0b' (hex bytes), 'withhold' or 'fail_write';\n"
               "                 then go on with generated readings\n",
               stderr);
}

std::string read_file(const std::string& path) {
    std::ifstream file(path);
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
    for (char** entry = environ; *entry != nullptr; ++entry) {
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
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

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
    int first = 1;
    std::string log_path;
    std::string script_path;
    while (first < argc && argv[first][0] == '-') {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if ((option == "--log" || option == "--script") && first + 1 < argc) {
            (option == "--log" ? log_path : script_path) = argv[first + 1];
            first += 2;
            continue;
        }
        usage();
        return option == "--help" || option == "-h" ? 0 : 2;
    }
    if (first >= argc) {
        usage();
        return 2;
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
