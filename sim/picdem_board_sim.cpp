// picdem-board-sim: runs a command with an emulated board attached, so the
// logger can be watched at work without hardware.
#include "board_sim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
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
            std::ifstream file(script_path);
            if (!file) {
                throw std::runtime_error("cannot read the script " + script_path);
            }
            std::ostringstream text;
            text << file.rdbuf();
            board.script(sim::parse_script(text.str()));
        }

        // Ctrl-C reaches the whole process group: let it end the command,
        // then report how the command ended.
        std::signal(SIGINT, SIG_IGN);
        struct sigaction forward = {};
        forward.sa_handler = forward_signal;
        sigaction(SIGTERM, &forward, nullptr);
        sigaction(SIGHUP, &forward, nullptr);
        sigaction(SIGQUIT, &forward, nullptr);

        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("picdem-board-sim: fork");
            return 1;
        }
        if (pid == 0) {
            std::signal(SIGINT, SIG_DFL);
            for (const std::string& setting : board.child_environment()) {
                const auto equals = setting.find('=');
                setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
            }
            execvp(argv[first], argv + first);
            std::fprintf(stderr, "picdem-board-sim: %s: %s\n", argv[first], std::strerror(errno));
            _exit(127);
        }
        child_pid = pid;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                std::perror("picdem-board-sim: waitpid");
                return 1;
            }
        }
        if (WIFSIGNALED(status)) {
            return 128 + WTERMSIG(status);
        }
        return WEXITSTATUS(status);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "picdem-board-sim: %s\n", error.what());
        return 1;
    }
}
