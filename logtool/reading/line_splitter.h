// SPDX-License-Identifier: MIT
// The lines of an input, each without its line end, as its bytes come: all
// at once for a file that is read to its end, a piece at a time for a log
// that is followed as it grows.
#pragma once

#include "logtool/reading/input_file.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Record and comment lines are far shorter; a longer line is no line of the
// logger's, and only this much of it, and a byte more, is ever kept.
inline constexpr std::size_t longest_line = 4096;
inline constexpr std::size_t chunk_size = 1 << 17;

class LineSplitter {
  public:
    // Hands each line that the bytes finish to on_line(line, true), without
    // its line end (LF, or CR LF from a copy through another system), and
    // keeps the start of an unfinished one for the next call. Stops after a
    // line for which on_line gives false. Gives how many bytes it used.
    // on_line is a template parameter so that the call per line is inlined.
    template <typename LineHandler>
    std::size_t split(std::string_view bytes, const LineHandler& on_line) {
        std::string_view rest = bytes;
        for (std::size_t end = rest.find('\n'); end != std::string_view::npos;
             end = rest.find('\n')) {
            bool go_on = true;
            if (pending_.empty()) {
                go_on = on_line(without_cr(rest.substr(0, end)), true);
            } else {
                keep(rest.substr(0, end));
                go_on = on_line(without_cr(pending_), true);
                pending_.clear();
            }
            rest.remove_prefix(end + 1);
            if (!go_on) {
                return bytes.size() - rest.size();
            }
        }
        keep(rest);
        return bytes.size();
    }

    // At the end of an input: hands on its last line if it has no line end,
    // as on_line(line, false), and forgets it.
    template <typename LineHandler> void finish(const LineHandler& on_line) {
        if (!pending_.empty()) {
            on_line(without_cr(pending_), false);
        }
        pending_.clear();
    }

    // Forgets an unfinished line: a file that breaks off mid-line is not
    // finished by the next one.
    void clear() {
        pending_.clear();
    }

  private:
    static std::string_view without_cr(std::string_view line) {
        return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
    }
    // An over-long line streams past: only its start is kept, so that it is
    // still known as too long.
    void keep(std::string_view piece) {
        pending_.append(piece.substr(0, longest_line + 2 - pending_.size()));
    }

    std::string pending_;
};

// An input being read, and what was read of it ahead of time: standard input
// cannot be opened a second time once its first record has been looked for.
struct Source {
    InputFile file;
    std::string ahead;
    std::size_t ahead_used = 0;
};

inline InputChunk next_chunk(Source& source, std::vector<char>& buffer, std::string* copy) {
    if (source.ahead_used < source.ahead.size()) {
        const std::size_t size = std::min(buffer.size(), source.ahead.size() - source.ahead_used);
        std::copy_n(source.ahead.begin() + std::ptrdiff_t(source.ahead_used), size, buffer.begin());
        source.ahead_used += size;
        return {size, false, false, {}, 0};
    }
    InputChunk chunk = read_input(*source.file, buffer.data(), buffer.size());
    if (copy != nullptr) {
        copy->append(buffer.data(), chunk.size);
    }
    return chunk;
}

// Hands each line of the source to on_line until on_line gives false or the
// input ends, the last one without a line end too. Gives the failed read, if
// one stopped it: a line that broken data cuts off is no line of the log.
template <typename LineHandler>
InputChunk for_each_line(Source& source, std::string* copy, const LineHandler& on_line) {
    LineSplitter splitter;
    std::vector<char> buffer(chunk_size);
    bool go_on = true;
    const auto handle = [&](std::string_view line, bool has_line_end) {
        go_on = on_line(line, has_line_end);
        return go_on;
    };
    for (;;) {
        InputChunk chunk = next_chunk(source, buffer, copy);
        if (chunk.failed || chunk.size == 0) {
            if (!chunk.failed) {
                splitter.finish(handle);
            }
            return chunk;
        }
        splitter.split({buffer.data(), chunk.size}, handle);
        if (!go_on) {
            return {};
        }
    }
}
