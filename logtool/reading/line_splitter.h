// SPDX-License-Identifier: MIT
// The lines of an input, each without its line end, as its bytes come: all
// at once for a file that is read to its end, a piece at a time for a log
// that is followed as it grows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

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
