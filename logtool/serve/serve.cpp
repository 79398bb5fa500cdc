// SPDX-License-Identifier: MIT
#include "logtool/serve/serve.h"

#include "logtool/common/message.h"
#include "logtool/files/trusted_file.h"
#include "logtool/serve/http_server.h"
#include "logtool/serve/live_log.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>

namespace {

constexpr std::array stop_signals = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void request_stop(int /*signal*/) {
    stop_requested = 1;
}

bool stopping() {
    return stop_requested != 0;
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    for (const int signal : stop_signals) {
        sigaction(signal, &action, nullptr);
    }
    // A client gone mid-answer is an error of that answer alone.
    std::signal(SIGPIPE, SIG_IGN);
}

// Blocked from now on but while the follower waits, so that no thread of
// the server takes a stop signal and none is lost before a wait.
sigset_t block_stop_signals() {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (const int signal : stop_signals) {
        sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    return previous;
}

} // namespace

int serve_log(const ServeSettings& settings) {
    std::string problem;
    const auto address = parse_listen_address(settings.listen, problem);
    if (!address) {
        say("%s", problem.c_str());
        return 2;
    }
    // A FIFO would block the reading, a folder fail it every time.
    const std::vector<std::string> files = log_files(settings.log);
    if (const auto odd = std::ranges::find_if(files, is_other_than_regular); odd != files.end()) {
        say("%s is not a regular file", odd->c_str());
        return 2;
    }
    stop_requested = 0;
    catch_stop_signals();
    History history;
    LogFilesIndex index(settings.log);
    EventFeed events;
    LogTail tail(settings.log, {.with_positions = false});
    read_history(tail, history, index, stopping);
    if (stopping()) {
        return 0;
    }
    const sigset_t unblocked = block_stop_signals();
    HttpServer server({history, index, events});
    if (!server.start(*address, problem)) {
        say("cannot listen on %s: %s", settings.listen.c_str(), problem.c_str());
        return 2;
    }
    if (!address->loopback) {
        say("%s is not a loopback address, and the page has no login: anyone who reaches it "
            "reads the log. Put a reverse proxy with authentication in front of it.",
            address->host.c_str());
    }
    std::fprintf(stderr, "picdem-log: serving on http://%s:%d/\n", address->host.c_str(),
                 server.port());
    follow_log(tail, history, events, stopping, unblocked);
    server.stop();
    return 0;
}
