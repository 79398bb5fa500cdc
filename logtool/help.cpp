// SPDX-License-Identifier: MIT
#include "logtool/help.h"

#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::string_view inputs_text =
    "Reads each FILE, plain or gzip-compressed, or standard input when no FILE\n"
    "is given or FILE is \"-\"; the records of rotated logs come out once each,\n"
    "in time order.\n";

// The lines of text, each after indent but the first, which follows what
// stands before it.
std::string indented(std::string_view text, std::size_t indent) {
    std::string lines;
    for (std::size_t end = text.find('\n'); !text.empty(); end = text.find('\n')) {
        lines +=
            std::string(lines.empty() ? 0 : indent, ' ') + std::string(text.substr(0, end)) + "\n";
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::string usage_of(const Mode& mode) {
    const std::string start = "usage: picdem-log " + std::string(mode.name) + " ";
    return start + indented(mode.usage, start.size());
}

std::string main_usage() {
    std::string names;
    for (const Mode& mode : modes()) {
        names += (names.empty() ? "" : "|") + std::string(mode.name);
    }
    return "usage: picdem-log " + names + " [OPTION]... [FILE]...\n" +
           "       picdem-log --help | --version\n";
}

// "-o, --output FILE", "    --csv" or "    --KIND.KEY=VALUE".
std::string left_column(const Option& option) {
    std::string column = option.letter != 0 ? std::string("-") + option.letter + ", " : "    ";
    column += std::string("--") + option.name;
    return option.value.empty() ? column : column + " " + std::string(option.value);
}

} // namespace

std::string main_help() {
    std::size_t width = 0;
    for (const Mode& mode : modes()) {
        width = std::max(width, mode.name.size());
    }
    std::string help =
        main_usage() +
        "\nReads the logs that picdem-logger writes and converts, draws, sums up or\n"
        "forwards their records. The commands:\n\n";
    for (const Mode& mode : modes()) {
        help += "  " + std::string(mode.name) + std::string(width + 2 - mode.name.size(), ' ') +
                std::string(mode.summary) + "\n";
    }
    return help + "\n" + std::string(inputs_text) +
           "\n\"picdem-log COMMAND --help\" says what a command does and takes.\n"
           "See man picdem-log.\n";
}

std::string command_help(const Mode& mode) {
    std::string help = usage_of(mode) + "\n" + std::string(mode.description);
    if (mode.reads_logs) {
        help += std::string(inputs_text);
    }
    std::vector<Option> options(mode.options.begin(), mode.options.end());
    options.push_back(help_option);
    std::size_t width = 0;
    for (const Option& option : options) {
        width = std::max(width, left_column(option).size());
    }
    help += "\nOptions:\n";
    for (const Option& option : options) {
        const std::string left = left_column(option);
        help += "  " + left + std::string(width + 2 - left.size(), ' ') +
                indented(option.help, width + 4);
    }
    if (mode.more_help != nullptr) {
        help += "\n" + mode.more_help();
    }
    return help + "\nExample: " + std::string(mode.example) + "\nSee man picdem-log.\n";
}

int usage_error(std::string_view command, const std::string& problem) {
    say("%s", problem.c_str());
    const Mode* const mode = find_mode(command);
    const std::string usage = mode != nullptr ? usage_of(*mode) : main_usage();
    const std::string help = mode != nullptr ? "picdem-log " + std::string(command) : "picdem-log";
    std::fprintf(stderr, "%sTry \"%s --help\" for more.\n", usage.c_str(), help.c_str());
    return exit_status::usage;
}
