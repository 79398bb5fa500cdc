// SPDX-License-Identifier: MIT
#include "logtool/serve/serve.h"

#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"
#include "logtool/common/stop_signals.h"
#include "logtool/files/trusted_file.h"
#include "logtool/serve/http_server.h"
#include "logtool/serve/live_log.h"

#include <algorithm>
#include <csignal>
#include <string>

int serve_log(const ServeSettings& settings) {
    std::string problem;
    const auto address = parse_listen_address(settings.listen, problem);
    if (!address) {
        say("%s", problem.c_str());
        return exit_status::unusable;
    }
    // A FIFO would block the reading, a folder fail it every time.
    const std::vector<std::string> files = log_files(settings.log);
    if (const auto odd = std::ranges::find_if(files, is_other_than_regular); odd != files.end()) {
        say("%s is not a regular file", odd->c_str());
        return exit_status::unusable;
    }
    catch_stop_signals();
    // A client gone mid-answer is an error of that answer alone.
    std::signal(SIGPIPE, SIG_IGN);
    History history;
    LogFilesIndex index(settings.log);
    EventFeed events;
    LogTail tail(settings.log, {.with_positions = false});
    read_history(tail, history, index, stop_requested);
    if (stop_requested()) {
        return exit_status::stopped;
    }
    // Blocked from now on but while the follower waits, so that no thread of
    // the server takes a stop signal and none is lost before a wait.
    const sigset_t unblocked = block_stop_signals();
    HttpServer server({history, index, events});
    if (!server.start(*address, settings.allowed_hosts, problem)) {
        say("cannot listen on %s: %s", settings.listen.c_str(), problem.c_str());
        return exit_status::unusable;
    }
    if (!address->loopback) {
        say("%s is not a loopback address, and the page has no login: anyone who reaches it "
            "reads the log. Put a reverse proxy with authentication in front of it.",
            address->host.c_str());
    }
    // The line that scripts wait for, as the manual shows it, names the
    // program alone.
    write_message_line(std::string(program_prefix) + "serving on http://" + address->host + ":" +
                       std::to_string(server.port()) + "/");
    follow_log(tail, history, events, stop_requested, unblocked);
    server.stop();
    return exit_status::stopped;
}
