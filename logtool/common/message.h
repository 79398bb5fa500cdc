// SPDX-License-Identifier: MIT
// What picdem-log says on standard error: one line each, after the one
// prefix of the command that runs, "picdem-log csv: ", or "picdem-log: "
// before a command is known. Header-only so that every folder may use it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

// The prefix before a command is known, and of the lines that name the
// program rather than a command.
inline constexpr std::string_view program_prefix = "picdem-log: ";

inline std::string& message_prefix_text() {
    static std::string prefix(program_prefix);
    return prefix;
}

// Set once, by the dispatch, before the command's first message.
inline void set_message_command(std::string_view command) {
    message_prefix_text() = "picdem-log " + std::string(command) + ": ";
}

// The text on one line: a line break in a name or an answer becomes \n.
inline std::string one_message_line(std::string_view text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            line += c == '\n' ? "\\n" : "\\r";
        } else {
            line += c;
        }
    }
    return line;
}

// Writes the line and its end in one write, so that the lines of several
// threads do not mix.
inline void write_message_line(std::string_view line) {
    std::fputs((std::string(line) + "\n").c_str(), stderr);
}

// Writes the prefix and the formatted text as one line. C variadic so that
// the compiler checks each format against its arguments.
__attribute__((format(printf, 1, 2))) inline void say(const char* format, // NOLINT(cert-dcl50-cpp)
                                                      ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    write_message_line(message_prefix_text() + one_message_line(text));
}
