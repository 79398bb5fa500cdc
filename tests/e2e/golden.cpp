// SPDX-License-Identifier: MIT
#include "tests/e2e/golden.h"

#include <regex>
#include <unistd.h>
#include <utility>

namespace e2e {

namespace {

// Regular expressions for the variable parts of the log.
const std::string time_stamp_fields =
    "[1-9][0-9]?\\.[1-9][0-9]?\\.[0-9]{4};[0-9]{1,2}:[0-5][0-9]:[0-6][0-9];";
const std::string value_fields = "[0-9]{1,3},[0-9];" + degrees_celsius + ";-?[0-9]+;(ok|err);";
// A ctime-style date: weekday and month abbreviations, a space-padded day, the time, any time-zone
// word and a four-digit year.
const std::string date_text = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
                              "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [A-Za-z0-9+-]* [0-9]{4}";

std::string host_name() {
    char name[256] = {};
    // One byte is kept back so the name stays null-terminated even when gethostname truncates it.
    gethostname(name, sizeof name - 1);
    return name;
}

// Backslash-escapes each regex metacharacter, so literal text such as "(tm)" matches only itself.
std::string escape(const std::string& literal) {
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string out;
    for (char c : literal) {
        if (special.find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string to_regex(const std::vector<std::string>& expected) {
    // {HOST} has an empty regex here because it is expanded at call time to the escaped host name.
    static const std::vector<std::pair<std::string, std::string>> placeholders = {
        {"{HOST}", ""},
        {"{DATE}", date_text},
        {"{TS}", time_stamp_fields},
        {"{RECORD}", time_stamp_fields + value_fields},
    };
    std::string pattern;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Lines are joined by "\n" with none after the last, so text given to matches must not end
        // in a newline.
        if (i > 0) {
            pattern += "\n";
        }
        const std::string& line = expected[i];
        std::size_t at = 0;
        while (at < line.size()) {
            std::size_t next = std::string::npos;
            const std::pair<std::string, std::string>* which = nullptr;
            // Finds the earliest placeholder from at; on a tie the first listed wins, since only a
            // strictly smaller position replaces next.
            for (const auto& placeholder : placeholders) {
                const std::size_t found = line.find(placeholder.first, at);
                if (found < next) {
                    next = found;
                    which = &placeholder;
                }
            }
            // With no placeholder left, next is npos, so the substring takes the rest of the line.
            pattern += escape(line.substr(at, next - at));
            if (which == nullptr) {
                break;
            }
            pattern += which->first == "{HOST}" ? escape(host_name()) : which->second;
            at = next + which->first.size();
        }
    }
    return pattern;
}

} // namespace

std::vector<std::string> search_lines() {
    return {"# HOSTNAME: {HOST}",
            "# Locating Microchip(tm) PICDEM(tm) FS USB Demo Board (vendor 0x04d8/product 0x000c)"};
}

std::vector<std::string> startup_lines() {
    std::vector<std::string> lines = search_lines();
    lines.push_back(found_piece + established_piece + "{DATE}");
    return lines;
}

std::vector<std::string> reconnection_lines() {
    return {"# {DATE}", "# closed for retry"};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only lines ended by '\n' are taken; a trailing partial line, as when output is read
    // mid-write, is left out.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::optional<std::string> record_values(const std::string& line) {
    // Compiled once; group 1 is the values after the time stamp, so two records whose values agree
    // yield equal strings whatever their times.
    static const std::regex record(time_stamp_fields + "(" + value_fields + ")");
    std::smatch m;
    if (!std::regex_match(line, m, record)) {
        return std::nullopt;
    }
    return m[1];
}

std::vector<std::string> records(const std::string& out) {
    std::vector<std::string> result;
    for (std::string& line : lines_of(out)) {
        if (record_values(line)) {
            result.push_back(std::move(line));
        }
    }
    return result;
}

int count_records(const std::string& out) {
    return static_cast<int>(records(out).size());
}

bool matches(const std::string& text, const std::vector<std::string>& expected) {
    // regex_match needs the whole text to fit, so an extra or missing line fails the match.
    return std::regex_match(text, std::regex(to_regex(expected)));
}

std::string describe_mismatch(const std::string& text, const std::vector<std::string>& expected) {
    std::string message = "expected lines:\n";
    for (const std::string& line : expected) {
        message += "  |" + line + "\n";
    }
    message += "actual text:\n  |";
    // Every line of the text gets the same "  |" margin, and "<end>" marks where the text stops,
    // making trailing newlines visible.
    for (char c : text) {
        message += c;
        if (c == '\n') {
            message += "  |";
        }
    }
    return message + "<end>\n";
}

} // namespace e2e
