// SPDX-License-Identifier: MIT
#include "logtool/serve/log_files_index.h"

#include "logtool/common/excerpt.h"
#include "logtool/common/message.h"
#include "logtool/reading/line_splitter.h"
#include "logtool/reading/log_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// The skipped lines of a file that are reported one by one, as every mode does.
constexpr long lines_shown = 10;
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

void report_skipped(const std::string& path, long number, std::string_view problem,
                    std::string_view line) {
    say("%s:%ld: skipped: %.*s: %s", path.c_str(), number, static_cast<int>(problem.size()),
        problem.data(), quote_excerpt(line).c_str());
}

} // namespace

std::optional<FileSpan> read_log_file(const std::string& path, LineReader& lines,
                                      const FileReading& how,
                                      const std::function<void(const LogEntry&)>& on_entry) {
    Source source{open_regular_input(path), {}, 0};
    if (!source.file) {
        if (how.report_lines) {
            say("cannot read %s: %s", path.c_str(),
                errno == EINVAL ? "not a regular file" : std::strerror(errno));
        }
        return std::nullopt;
    }
    FileSpan span;
    span.fingerprint = file_start(path, fingerprint_size).value_or("");
    lines.begin_file();
    long number = 0;
    long skipped = 0;
    constexpr long check_every = 1 << 16;
    const InputChunk failed =
        for_each_line(source, nullptr, [&](std::string_view line, bool has_line_end) {
            ++number;
            // The live log's last line may be half written: the follower reads it once whole.
            if ((!has_line_end && !how.whole_file) ||
                (number % check_every == 0 && how.stopping != nullptr && how.stopping())) {
                return false;
            }
            switch (lines.take(line)) {
            case LineClass::record: {
                const std::int64_t utc = lines.entry().time.utc;
                span.first_utc = span.has_records ? std::min(span.first_utc, utc) : utc;
                span.last_utc = span.has_records ? std::max(span.last_utc, utc) : utc;
                span.has_records = true;
                span.last_line.assign(line);
                on_entry(lines.entry());
                break;
            }
            case LineClass::reconnection:
                on_entry(lines.entry());
                break;
            case LineClass::skipped:
                if (how.report_lines && ++skipped <= lines_shown) {
                    report_skipped(path, number, lines.problem(), line);
                }
                break;
            case LineClass::comment:
            case LineClass::repeated:
                break;
            }
            return true;
        });
    if (how.report_lines && skipped > lines_shown) {
        say("%s: %ld more lines skipped", path.c_str(), skipped - lines_shown);
    }
    if (how.report_lines && failed.failed) {
        say("%s: %s after line %ld; the records before are kept", path.c_str(),
            failed.problem.c_str(), number);
    }
    return span;
}

void LogFilesIndex::learn(FileSpan span) {
    const std::lock_guard lock(mutex_);
    if (known_.size() >= most_known) {
        known_.erase(known_.begin());
    }
    known_.push_back(std::move(span));
}

std::optional<FileSpan> LogFilesIndex::span_of(const std::string& path, bool live) {
    const std::optional<std::string> start = file_start(path, fingerprint_size);
    if (!start) {
        return std::nullopt;
    }
    if (live) {
        // It grows: its first record is enough, the rest of it is newer.
        const auto first = first_record_utc(path);
        return FileSpan{*start, first.value_or(0), std::numeric_limits<std::int64_t>::max(), "",
                        first.has_value()};
    }
    {
        const std::lock_guard lock(mutex_);
        const auto known = std::ranges::find(known_, *start, &FileSpan::fingerprint);
        if (known != known_.end()) {
            return *known;
        }
    }
    // A copy that rotation made since the start: read once, then known.
    LineReader lines(false, false);
    auto span = read_log_file(path, lines, {true, false, nullptr}, [](const LogEntry&) {});
    if (span) {
        learn(*span);
    }
    return span;
}

void LogFilesIndex::read_span(std::int64_t from_utc, std::int64_t to_utc,
                              const std::function<void(const LogEntry&)>& on_entry) {
    // Two readings at once at most: each costs a core while it lasts.
    const ReadingPermit permit(reading_);
    const std::vector<std::string> files = log_files(log_);
    std::vector<std::optional<FileSpan>> spans;
    spans.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        spans.push_back(span_of(files[i], i + 1 == files.size()));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::optional<FileSpan>& span = spans[i];
        if (!span || !span->has_records || span->first_utc > to_utc || span->last_utc < from_utc) {
            continue;
        }
        LineReader lines(false, false);
        // The file before's last record, so that the records this one repeats
        // are dropped as the reading at the start dropped them.
        if (i > 0 && spans[i - 1] && !spans[i - 1]->last_line.empty()) {
            lines.take(spans[i - 1]->last_line);
        }
        const bool live = i + 1 == files.size();
        read_log_file(files[i], lines, {!live, false, nullptr}, on_entry);
    }
}
