// SPDX-License-Identifier: MIT
#include "logtool/follow/state.h"

#include "logtool/files/atomic_file.h"
#include "logtool/files/trusted_file.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// A line per sink, far less than this: a bound on what a wrong path reads.
// A larger file is refused, since the sinks whose lines came after a cut
// would start afresh.
constexpr std::size_t longest_state = 1 << 20;
// The only format read_state accepts, and the one write_state names.
constexpr int format = 1;
constexpr std::string_view format_line = "# picdem-log follow state, format ";

// The format that the file's first line names: 1 for a file from before
// the format was named, nothing after a message in problem for a format
// line without a number.
std::optional<long> format_of(const std::string& first_line, std::string& problem) {
    // A first line without the prefix, such as a sink line, counts as format 1.
    if (!first_line.starts_with(format_line)) {
        return 1;
    }
    const std::string_view rest = std::string_view(first_line).substr(format_line.size());
    long number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // A number is required, followed by the end of the line or ':'. "format 1: the last…" gives 1;
    // "format x" and "format 12abc" give nothing.
    if (error != std::errc{} || end == rest.data() || (end != rest.end() && *end != ':')) {
        problem = "not the format line of a state file";
        return std::nullopt;
    }
    return number;
}

bool parse_progress(const std::string& line, std::string& name, Progress& progress) {
    // Fields are split on blanks, so a name holds no blank; the host, last, may.
    std::istringstream fields(line);
    std::string utc;
    std::string hash;
    if (!(fields >> name >> utc >> hash >> progress.records_total >> progress.reconnections_total >>
          progress.events_after)) {
        return false;
    }
    // A negative count refuses the line.
    if (progress.records_total < 0 || progress.reconnections_total < 0 ||
        progress.events_after < 0) {
        return false;
    }
    // The rest of the line, with leading blanks skipped, is the host; it stays empty when absent.
    std::getline(fields >> std::ws, progress.host);
    // "- -" leaves last empty: the sink has taken no record.
    if (utc == "-" && hash == "-") {
        return true;
    }
    char* utc_end = nullptr;
    char* hash_end = nullptr;
    // Reset so that ERANGE from either conversion is seen.
    errno = 0;
    const Position position{std::strtoll(utc.c_str(), &utc_end, 10),
                            std::strtoull(hash.c_str(), &hash_end, 16)};
    // Each field must be used up whole: "12x" fails.
    if (errno != 0 || *utc_end != '\0' || *hash_end != '\0' || hash.empty()) {
        return false;
    }
    progress.last = position;
    return true;
}

} // namespace

std::optional<FollowState> read_state(const std::string& path, std::string& problem) {
    FollowState state;
    std::string why;
    const auto content = read_regular_file(path, longest_state, true, why);
    if (!content) {
        // An absent file starts every sink from an empty state.
        if (errno == ENOENT) {
            return state;
        }
        problem = "the state file: " + why;
        return std::nullopt;
    }
    std::string wrong;
    // find returns npos for a file of one line, and substr then takes it all.
    const auto file_format = format_of(content->substr(0, content->find('\n')), wrong);
    if (file_format && *file_format != format) {
        wrong = "a state file of format " + std::to_string(*file_format) +
                "; this picdem-log reads format " + std::to_string(format) + " only";
    }
    if (!wrong.empty()) {
        problem = path + ":1: " + wrong;
        return std::nullopt;
    }
    std::istringstream file(*content);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // Blank lines and '#' lines are skipped, the format line among them.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string name;
        Progress progress;
        if (!parse_progress(line, name, progress)) {
            problem = path + ":" + std::to_string(number) + ": not a line of a state file";
            return std::nullopt;
        }
        // A name on two lines keeps the later one's progress.
        state[name] = progress;
    }
    return state;
}

bool write_state(const std::string& path, const FollowState& state, std::string& problem) {
    std::string text =
        std::string(format_line) + std::to_string(format) + ": the last record each sink took\n";
    for (const auto& [name, progress] : state) {
        char line[160];
        if (progress.last) {
            // The hash is written as 16 zero-padded hex digits, which parse_progress reads back in
            // base 16.
            std::snprintf(line, sizeof line, " %" PRId64 " %016" PRIx64, progress.last->utc,
                          progress.last->hash);
        } else {
            std::snprintf(line, sizeof line, " - -");
        }
        text += name + line;
        std::snprintf(line, sizeof line, " %" PRId64 " %" PRId64 " %" PRId64,
                      progress.records_total, progress.reconnections_total, progress.events_after);
        // The host is written only when non-empty, matching parse_progress, which takes the rest
        // of the line as the host.
        text += line + (progress.host.empty() ? "" : " " + progress.host) + "\n";
    }
    const std::string error = replace_file(path, text);
    if (!error.empty()) {
        // errno is kept across building the message and restored, so StateSaver::save reads the
        // failing step's error.
        const int failed_step = errno;
        problem = "the state file: " + error;
        errno = failed_step;
        return false;
    }
    return true;
}
