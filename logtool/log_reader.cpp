#include "log_reader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// Record and comment lines are far shorter; only this much of a longer line
// is kept.
constexpr std::size_t longest_line = 4096;

bool is_standard_input(const std::string& path) {
    return path.empty() || path == "-";
}

class LineHandler {
  public:
    LineHandler(std::string name, const std::function<void(const LogEntry&)>& on_record)
        : name_(std::move(name)), on_record_(on_record) {}

    // One line without its line end; the last line of the input may lack one.
    void handle(std::string_view line, bool has_line_end) {
        ++summary_.lines;
        LogLine parsed = parse_log_line(line);
        if (line.size() > longest_line && parsed.kind != LineKind::comment) {
            parsed = {LineKind::malformed, {}, "line of more than 4096 bytes"};
        }
        switch (parsed.kind) {
        case LineKind::comment:
            comment_since_record_ = true;
            break;
        case LineKind::record: {
            const Instant time = local_instant(parsed.record.stamp, previous_);
            on_record_({parsed.record, time, comment_since_record_ && previous_.has_value()});
            previous_ = time;
            comment_since_record_ = false;
            ++summary_.records;
            break;
        }
        case LineKind::malformed:
            ++summary_.skipped;
            std::fprintf(stderr, "picdem-log: %s:%ld: skipped%s: %.*s: %s\n", name_.c_str(),
                         summary_.lines, has_line_end ? "" : " (last line, no line end)",
                         static_cast<int>(parsed.problem.size()), parsed.problem.data(),
                         quote_excerpt(line).c_str());
            break;
        }
    }

    [[nodiscard]] LogSummary summary() const {
        return summary_;
    }

  private:
    std::string name_;
    const std::function<void(const LogEntry&)>& on_record_;
    std::optional<Instant> previous_;
    bool comment_since_record_ = false;
    LogSummary summary_{};
};

} // namespace

std::string input_name(const std::string& path) {
    return is_standard_input(path) ? "standard input" : path;
}

std::optional<LogSummary> read_log(const std::string& path,
                                   const std::function<void(const LogEntry&)>& on_record) {
    const std::string name = input_name(path);
    const int fd =
        is_standard_input(path) ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "picdem-log: cannot read %s: %s\n", name.c_str(),
                     std::strerror(errno));
        return std::nullopt;
    }
    LineHandler handler(name, on_record);
    // A line that a read cuts in two is put together here, a byte more than
    // the longest line at most.
    std::string pending;
    const auto keep = [&pending](std::string_view piece) {
        pending.append(piece.substr(0, longest_line + 1 - pending.size()));
    };
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            std::fprintf(stderr, "picdem-log: cannot read %s: %s\n", name.c_str(),
                         std::strerror(errno));
            if (fd != STDIN_FILENO) {
                close(fd);
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        for (std::size_t end = chunk.find('\n'); end != std::string_view::npos;
             end = chunk.find('\n')) {
            if (pending.empty()) {
                handler.handle(chunk.substr(0, end), true);
            } else {
                keep(chunk.substr(0, end));
                handler.handle(pending, true);
                pending.clear();
            }
            chunk.remove_prefix(end + 1);
        }
        keep(chunk);
    }
    if (!pending.empty()) {
        handler.handle(pending, false);
    }
    if (fd != STDIN_FILENO) {
        close(fd);
    }
    return handler.summary();
}
