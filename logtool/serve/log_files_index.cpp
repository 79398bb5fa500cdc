// SPDX-License-Identifier: MIT
#include "logtool/serve/log_files_index.h"

#include <algorithm>

namespace {

// Copies known: weekly rotation keeps 12, a year of them is 52.
constexpr std::size_t most_known = 400;

// One of the readings allowed at once, for as long as it lives.
class ReadingPermit {
  public:
    explicit ReadingPermit(std::counting_semaphore<2>& permits) : permits_(permits) {
        permits_.acquire();
    }
    ~ReadingPermit() {
        permits_.release();
    }
    ReadingPermit(const ReadingPermit&) = delete;
    ReadingPermit& operator=(const ReadingPermit&) = delete;

  private:
    std::counting_semaphore<2>& permits_;
};

// The reading of a file again, with nothing reported: the reading at the
// start reported it.
constexpr TailOptions again{
    .report_lines = false, .with_positions = false, .remembered = repeatable_records};

} // namespace

void FileSpan::add(const LogEntry& entry) {
    if (entry.kind != EntryKind::record) {
        return;
    }
    const std::int64_t utc = entry.time.utc;
    first_utc = last_time ? std::min(first_utc, utc) : utc;
    last_utc = last_time ? std::max(last_utc, utc) : utc;
    last_time = entry.time;
    last_position = entry.position;
}

void LogFilesIndex::learn(FileSpan copy) {
    const std::scoped_lock lock(mutex_);
    if (known_.size() >= most_known) {
        known_.erase(known_.begin());
    }
    known_.push_back(std::move(copy));
}

std::optional<FileSpan> LogFilesIndex::span_of(const std::string& path) {
    const std::optional<std::string> start = file_start(path, fingerprint_size);
    if (!start) {
        return std::nullopt;
    }
    {
        const std::scoped_lock lock(mutex_);
        const auto known = std::ranges::find(known_, *start, &FileSpan::fingerprint);
        if (known != known_.end()) {
            return *known;
        }
    }
    // A copy that rotation made since the start: read once, then known.
    InputFile input;
    if (!input.open_regular(path)) {
        return std::nullopt;
    }
    LogTail tail(log_, again);
    FileSpan span;
    span.fingerprint = tail.read_input(std::move(input), path, false,
                                       [&span](const LogEntry& entry) { span.add(entry); })
                           .fingerprint;
    span.last_records = tail.last_read(repeatable_records);
    learn(span);
    return span;
}

void LogFilesIndex::read_span(std::int64_t from_utc, std::int64_t to_utc,
                              const std::function<void(const LogEntry&)>& on_entry) {
    // Two readings at once at most: each costs a core while it lasts.
    const ReadingPermit permit(reading_);
    const std::vector<std::string> files = log_files(log_);
    std::vector<std::optional<FileSpan>> spans;
    spans.reserve(files.size());
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        spans.push_back(span_of(files[i]));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The log itself grows: its first record is enough, the rest of it is newer.
        const bool live = i + 1 == files.size();
        const std::optional<std::int64_t> first =
            live ? first_record_utc(files[i]) : std::optional<std::int64_t>();
        const bool holds = live
                               ? first && *first <= to_utc
                               : spans[i] && spans[i]->last_time && spans[i]->first_utc <= to_utc &&
                                     spans[i]->last_utc >= from_utc;
        InputFile input;
        if (!holds || !input.open_regular(files[i])) {
            continue;
        }
        LogTail tail(log_, again);
        // The file before's last record, so that the records this one repeats
        // are dropped as the reading at the start dropped them.
        if (i > 0 && spans[i - 1] && spans[i - 1]->last_time) {
            tail.after(*spans[i - 1]->last_time, spans[i - 1]->last_position,
                       spans[i - 1]->last_records);
        }
        tail.read_input(std::move(input), files[i], live, on_entry);
    }
}
