// SPDX-License-Identifier: MIT
// The lines of an input, each without its line end, and what the first
// look at standard input read ahead of them.
#pragma once

#include "logtool/reading/input_file.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Record and comment lines are far shorter; only this much of a longer line
// is kept.
inline constexpr std::size_t longest_line = 4096;
inline constexpr std::size_t chunk_size = 1 << 17;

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

// Hands each line of the source to on_line, without its line end (LF, or CR
// LF from a copy through another system), until on_line gives false or the
// input ends. Gives the failed read, if one stopped it.
// on_line is a template parameter so that the call per line is inlined.
template <typename LineHandler>
InputChunk for_each_line(Source& source, std::string* copy, const LineHandler& on_line) {
    const auto without_cr = [](std::string_view line) {
        return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
    };
    // A line that a read cuts in two is put together here, a byte more than
    // the longest line at most.
    std::string pending;
    const auto keep = [&pending](std::string_view piece) {
        pending.append(piece.substr(0, longest_line + 2 - pending.size()));
    };
    std::vector<char> buffer(chunk_size);
    for (;;) {
        InputChunk chunk = next_chunk(source, buffer, copy);
        // A line that broken data cuts off is no line of the log.
        if (chunk.failed || chunk.size == 0) {
            if (!chunk.failed && !pending.empty()) {
                on_line(without_cr(pending), false);
            }
            return chunk;
        }
        std::string_view rest(buffer.data(), chunk.size);
        for (std::size_t end = rest.find('\n'); end != std::string_view::npos;
             end = rest.find('\n')) {
            bool go_on = true;
            if (pending.empty()) {
                go_on = on_line(without_cr(rest.substr(0, end)), true);
            } else {
                keep(rest.substr(0, end));
                go_on = on_line(without_cr(pending), true);
                pending.clear();
            }
            if (!go_on) {
                return {};
            }
            rest.remove_prefix(end + 1);
        }
        keep(rest);
    }
}
