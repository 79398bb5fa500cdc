// SPDX-License-Identifier: MIT
#include "logtool/serve/serve.h"

#include "logtool/files/trusted_file.h"
#include "logtool/follow/cursor.h"
#include "logtool/reading/message.h"
#include "logtool/serve/api.h"
#include "logtool/serve/http_server.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr std::array stop_signals = {SIGTERM, SIGINT, SIGHUP};

// Where inotify says nothing (network file systems), the log is looked at
// this often all the same.
constexpr long poll_ms = 250;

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

// Reads the log's files, oldest first, into the history; gives where the
// follower goes on from.
Progress read_history(const std::string& log, History& history, LogFilesIndex& index) {
    LineReader lines(false, false);
    std::string last_line;
    std::int64_t events_after = 0;
    for (const std::string& path : log_files(log)) {
        const bool live = path == log;
        const auto span = read_log_file(path, lines, {!live, true, stopping},
                                        [&](const LogEntry& entry) {
                                            history.add(entry);
                                            events_after =
                                                entry.kind == EntryKind::record ? 0 : events_after + 1;
                                        });
        if (span && span->has_records) {
            last_line = span->last_line;
        }
        if (span && !live) {
            index.learn(*span);
        }
        if (stopping()) {
            break;
        }
    }
    Progress progress;
    if (const auto& latest = history.latest()) {
        progress.last = Position{latest->time.utc, line_hash(last_line)};
        progress.records_total = lines.entry().records_total;
        progress.reconnections_total = lines.entry().reconnections_total;
        progress.events_after = events_after;
        progress.host = lines.entry().host;
    }
    return progress;
}

// Takes what the cursor read into the history and the event feed.
void take_entries(Cursor& cursor, History& history, EventFeed& events) {
    const auto pending = cursor.pending();
    if (pending.empty()) {
        return;
    }
    // A stream keeps no more than the feed; older events are not made.
    constexpr std::size_t most_events = 1000;
    const std::size_t first_event = pending.size() > most_events ? pending.size() - most_events : 0;
    std::vector<std::string> texts;
    {
        const std::unique_lock lock(history.mutex);
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const LogEntry& entry = pending[i];
            history.add(entry);
            if (i < first_event) {
                continue;
            }
            texts.push_back(entry.kind == EntryKind::record
                                ? "event: record\ndata: " + latest_body(history) + "\n\n"
                                : "event: reconnection\ndata: {\"utc\":" +
                                      std::to_string(entry.time.utc * 1000) + "}\n\n");
        }
    }
    for (std::string& text : texts) {
        events.publish(std::move(text));
    }
    cursor.take_through(pending.back().serial);
}

int watch_folder_of(const std::string& log) {
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::size_t slash = log.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : log.substr(0, slash + 1);
    if (inotify >= 0 && inotify_add_watch(inotify, folder.c_str(),
                                          IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        close(inotify);
        return -1;
    }
    return inotify;
}

// Follows the log until a stop signal.
void follow_log(Cursor& cursor, History& history, EventFeed& events, const std::string& log,
                const sigset_t& unblocked) {
    const int inotify = watch_folder_of(log);
    std::string problem;
    std::string reported;
    while (!stopping()) {
        const ReadOutcome outcome = cursor.read(problem);
        if (outcome == ReadOutcome::failed && problem != reported) {
            say("%s", problem.c_str());
        }
        reported = outcome == ReadOutcome::failed ? problem : "";
        problem.clear();
        take_entries(cursor, history, events);
        if (outcome == ReadOutcome::more || stopping()) {
            continue;
        }
        pollfd watched{inotify, POLLIN, 0};
        const timespec wait{0, poll_ms * 1000000};
        if (ppoll(&watched, inotify >= 0 ? 1 : 0, &wait, &unblocked) > 0) {
            alignas(inotify_event) std::array<char, 4096> drained{};
            while (read(inotify, drained.data(), drained.size()) > 0) {
            }
        }
    }
    if (inotify >= 0) {
        close(inotify);
    }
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
    const Progress progress = read_history(settings.log, history, index);
    if (stopping()) {
        return 0;
    }
    Cursor cursor(settings.log, true);
    cursor.begin(progress, !progress.last);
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
    follow_log(cursor, history, events, settings.log, unblocked);
    server.stop();
    return 0;
}
