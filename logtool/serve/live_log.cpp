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

void read_history(LogTail& tail, History& history, LogFilesIndex& index, bool (*stopping)()) {
    FileSpan span; // of the file being read
    tail.on_file_left([&tail, &index, &span](const InputSummary& file, bool copy_read) {
        if (copy_read) {
            span.fingerprint = file.fingerprint;
            span.last_records = tail.last_read(repeatable_records);
            index.learn(span);
        }
        span = FileSpan{};
    });
    tail.begin({}, true);
    const EntryHandler into_history = [&history, &span](const LogEntry& entry) {
        history.add(entry);
        span.add(entry);
    };
    // A log that is not there yet, or cannot be read, is reported by the
    // following, which reads it once it can be.
    std::string problem;
    while (!stopping() && tail.read(into_history, problem) == ReadOutcome::more) {
    }
    tail.on_file_left(nullptr);
}

namespace {

// Where inotify says nothing (network file systems), the log is looked at
// this often all the same.
constexpr long poll_ms = 250;

// Takes what the tail read into the history and the event feed.
void take_entries(LogTail& tail, History& history, EventFeed& events) {
    const auto pending = tail.pending();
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
    tail.take_through(pending.back().serial);
}

} // namespace

void follow_log(LogTail& tail, History& history, EventFeed& events, bool (*stopping)(),
                const sigset_t& unblocked) {
    const int inotify = watch_folder_of(tail.log());
    std::string problem;
    std::string reported;
    while (!stopping()) {
        const ReadOutcome outcome = tail.read(problem);
        if (outcome == ReadOutcome::failed && problem != reported) {
            say("%s", problem.c_str());
        }
        reported = outcome == ReadOutcome::failed ? problem : "";
        problem.clear();
        take_entries(tail, history, events);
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
