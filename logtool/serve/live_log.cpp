// SPDX-License-Identifier: MIT
#include "logtool/serve/live_log.h"

#include "logtool/common/message.h"
#include "logtool/reading/log_watch.h"
#include "logtool/serve/api.h"

#include <array>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

Progress read_history(const std::string& log, History& history, LogFilesIndex& index,
                      bool (*stopping)()) {
    LineReader lines(false, false);
    std::string last_line;
    std::int64_t events_after = 0;
    for (const std::string& path : log_files(log)) {
        const bool live = path == log;
        if (live && access(path.c_str(), F_OK) != 0) {
            break; // not there yet: the follower says so, and reads it once it is
        }
        const auto span =
            read_log_file(path, lines, {!live, true, stopping}, [&](const LogEntry& entry) {
                history.add(entry);
                events_after = entry.kind == EntryKind::record ? 0 : events_after + 1;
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

namespace {

// Where inotify says nothing (network file systems), the log is looked at
// this often all the same.
constexpr long poll_ms = 250;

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

} // namespace

void follow_log(Cursor& cursor, History& history, EventFeed& events, const std::string& log,
                bool (*stopping)(), const sigset_t& unblocked) {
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
