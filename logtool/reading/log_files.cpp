// SPDX-License-Identifier: MIT
#include "logtool/reading/log_files.h"

#include "logtool/reading/line_splitter.h"
#include "logtool/reading/log_line.h"

#include <limits>
#include <string_view>

// logrotate renames the copies from the oldest down while this looks from
// the newest up: a number may be missing for a moment (the copy moved on,
// the one below not yet), and a copy may be seen under two numbers.
std::vector<std::string> log_files(const std::string& path) {
    // The list starts with FILE itself, and the copies follow newest first, so reversing it at the
    // end gives the oldest copy first and FILE last.
    std::vector<std::string> files{path};
    // The identity (device and inode) of what was found at the number before, or empty where
    // nothing was found there; the same file found at two neighbouring numbers is listed once.
    std::optional<FileId> previous;
    int missing = 0;
    // The search ends after two numbers in a row with nothing at them, so one gap is passed over:
    // with FILE.1 and FILE.3 and no FILE.2, missing goes 0, 1, 0, and the search stops after
    // FILE.4 and FILE.5 are both missing.
    for (int n = 1; missing < 2; ++n) {
        const std::string plain = path + "." + std::to_string(n);
        std::optional<FileId> found = file_at(plain);
        std::string name = plain;
        if (!found) {
            // Only where the plain name is absent is the compressed one tried.
            name = plain + ".gz";
            found = file_at(name);
        }
        missing = found ? 0 : missing + 1;
        if (found && found != previous) {
            files.push_back(name);
        }
        previous = found;
    }
    return {files.rbegin(), files.rend()};
}

FirstRecord first_record(InputFile& input, std::string* copy, long limit) {
    FirstRecord found;
    long others = 0;
    LineSplitter splitter;
    // Returning false stops the splitter, once a record is found or limit malformed lines are
    // counted; comment lines count toward neither.
    const auto look = [&](std::string_view line, bool) {
        const LogLine parsed = parse_log_line(line);
        if (parsed.kind == LineKind::record) {
            // No earlier instant is given, since this is the first record of the input.
            found.first = local_instant(parsed.record.stamp, std::nullopt);
        } else if (parsed.kind == LineKind::malformed) {
            ++others;
        }
        return !found.first && others < limit;
    };
    std::vector<char> buffer(chunk_size);
    for (;;) {
        const long got = input.read(buffer.data(), buffer.size());
        // A negative count is a failed read and sets failed; zero is the end of the input, and
        // only then is an unfinished last line handed on.
        if (got <= 0) {
            found.failed = got < 0;
            if (got == 0) {
                splitter.finish(look);
            }
            break;
        }
        // The whole chunk is copied, including any lines after the one that stopped the splitter,
        // so that nothing read is lost to a later reading.
        if (copy != nullptr) {
            copy->append(buffer.data(), static_cast<std::size_t>(got));
        }
        splitter.split({buffer.data(), static_cast<std::size_t>(got)}, look);
        // The splitter has already stopped, but without this check the loop would go on to read
        // another chunk.
        if (found.first || others >= limit) {
            break;
        }
    }
    // Foreign only when no record came first, so an input that failed or ended early with fewer
    // than limit bad lines is not foreign.
    found.foreign = !found.first && others >= limit;
    return found;
}

std::optional<std::int64_t> first_record_utc(const std::string& path, FileId* read) {
    InputFile input;
    if (!input.open_regular(path)) {
        return std::nullopt;
    }
    if (read != nullptr) {
        *read = input.id();
    }
    // With this limit, only a record, the end of the input or a failed read ends the search.
    const FirstRecord start = first_record(input, nullptr, std::numeric_limits<long>::max());
    return start.first ? std::optional(start.first->utc) : std::nullopt;
}
