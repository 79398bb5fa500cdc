// SPDX-License-Identifier: MIT
#include "logtool/help.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::string_view inputs_text =
    "Reads each FILE, plain or gzip-compressed, or standard input when no FILE\n"
    "is given or FILE is \"-\"; the records of rotated logs come out once each,\n"
    "in time order.\n";

// The lines of text, each after indent but the first, which follows what
// stands before it.
std::string indented(std::string_view text, std::size_t indent) {
    // Each line gets a line feed, the last one included even when it has none, so "a\nb" with
    // indent 3 gives "a\n   b\n"; empty text gives an empty string.
    std::string lines;
    for (std::size_t end = text.find('\n'); !text.empty(); end = text.find('\n')) {
        lines +=
            std::string(lines.empty() ? 0 : indent, ' ') + std::string(text.substr(0, end)) + "\n";
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::string usage_of(const Command& command) {
    // Continuation lines of a usage are indented by the length of this prefix, so they line up
    // under the arguments on the first line.
    const std::string start = "usage: picdem-log " + std::string(command.name) + " ";
    return start + indented(command.usage, start.size());
}

std::string main_usage() {
    std::string names;
    for (const Command& command : commands()) {
        // Joins the names with | in table order, such as a|b.
        names += (names.empty() ? "" : "|") + std::string(command.name);
    }
    return "usage: picdem-log " + names + " [OPTION]... [FILE]...\n" +
           "       picdem-log --help | --version\n";
}

// "-o, --output FILE", "    --csv" or "    --KIND.KEY=VALUE".
std::string left_column(const OptionInfo& option) {
    // A letter of 0 means no short form. Four spaces then stand where "-o, " would be, so the long
    // names line up.
    std::string column = option.letter != 0 ? std::string("-") + option.letter + ", " : "    ";
    column += std::string("--") + option.name;
    return option.value.empty() ? column : column + " " + std::string(option.value);
}

} // namespace

std::string main_help() {
    std::size_t width = 0;
    for (const Command& command : commands()) {
        // Summaries start two columns after the longest command name.
        width = std::max(width, command.name.size());
    }
    std::string help =
        main_usage() +
        "\nReads the logs that picdem-logger writes and converts, draws, sums up or\n"
        "forwards their records. The commands:\n\n";
    for (const Command& command : commands()) {
        help += "  " + std::string(command.name) +
                std::string(width + 2 - command.name.size(), ' ') + std::string(command.summary) +
                "\n";
    }
    return help + "\n" + std::string(inputs_text) +
           "\n\"picdem-log COMMAND --help\" says what a command does and takes.\n"
           "See man picdem-log.\n";
}

std::string command_help(const Command& command) {
    std::string help = usage_of(command) + "\n" + std::string(command.description);
    if (command.reads_logs) {
        help += std::string(inputs_text);
    }
    std::vector<OptionInfo> options(command.line.options.begin(), command.line.options.end());
    // Appended so that --help is listed last among the options.
    options.push_back(help_option);
    std::size_t width = 0;
    for (const OptionInfo& option : options) {
        width = std::max(width, left_column(option).size());
    }
    help += "\nOptions:\n";
    for (const OptionInfo& option : options) {
        const std::string left = left_column(option);
        // The help text starts after the widest left column plus two spaces. Its further lines are
        // indented by width + 4, which is the two leading spaces plus that gap, so they line up
        // under its first line.
        help += "  " + left + std::string(width + 2 - left.size(), ' ') +
                indented(option.help, width + 4);
    }
    // more_help is optional; a command without it ends its help at the options.
    if (command.more_help != nullptr) {
        help += "\n" + command.more_help();
    }
    return help + "\nExample: " + std::string(command.example) + "\nSee man picdem-log.\n";
}

std::string usage_hint(const Command* command) {
    // Null gives the usage of picdem-log itself and points at its main help.
    const std::string usage = command != nullptr ? usage_of(*command) : main_usage();
    const std::string help =
        command != nullptr ? "picdem-log " + std::string(command->name) : "picdem-log";
    return usage + "Try \"" + help + " --help\" for more.\n";
}
