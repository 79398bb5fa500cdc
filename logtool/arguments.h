// SPDX-License-Identifier: MIT
// The options and operands of one command of picdem-log, parsed by
// getopt_long from the command's table of options, so that the options that
// the help lists are the ones that are taken.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class Takes {
    nothing,  // a flag
    value,    // a value, at most once
    values,   // a value each time it is given
    settings, // no option of its own: every --KIND.KEY=VALUE, whole
};

struct Option {
    const char* name;       // the long form without "--", and the key in Arguments
    char letter;            // the short form, or 0
    Takes takes;            //
    std::string_view value; // the value's name in the help
    std::string_view help;  // its lines in the help
};

struct Arguments {
    std::vector<std::pair<std::string_view, std::string>> options; // in the order given
    std::vector<std::string> operands;

    [[nodiscard]] bool has(std::string_view name) const;
    // The option's last value, "" when it was not given.
    [[nodiscard]] std::string value(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> values(std::string_view name) const;
};

// -h and --help, which every command takes.
extern const Option help_option;

// Parses the arguments after the command's name as getopt_long does: short
// options alone or together (-o FILE, -oFILE; -o=FILE is -o FILE), long ones
// in full or as an unambiguous start (--output FILE, --output=FILE),
// options and operands in any order, "-" an operand, "--" the end of the
// options. Nothing, after a one-line message in problem, for an unknown
// option, a missing or unwanted value, or a value given twice.
std::optional<Arguments> parse_arguments(std::span<const Option> options,
                                         const std::vector<std::string>& args,
                                         std::string& problem);
