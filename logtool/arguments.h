// SPDX-License-Identifier: MIT
// The options and operands of one command of picdem-log, parsed by
// getopt_long from the command's table of options, so that the options that
// the help lists are the ones that are taken, and then bound to the fields
// of the command's struct.
#pragma once

#include "logtool/commands/command_line.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Arguments {
    std::vector<std::pair<std::string_view, std::string>> options; // in the order given
    std::vector<std::string> operands;

    [[nodiscard]] bool has(std::string_view name) const;
    // The option's last value, "" when it was not given.
    [[nodiscard]] std::string value(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> values(std::string_view name) const;
};

// -h and --help, which every command takes.
extern const OptionInfo help_option;

// Parses the arguments after the command's name as getopt_long does: short
// options alone or together (-o FILE, -oFILE; -o=FILE is -o FILE), long ones
// in full or as an unambiguous start (--output FILE, --output=FILE),
// options and operands in any order, "-" an operand, "--" the end of the
// options. Nothing, after a one-line message in problem, for an unknown
// option, a missing or unwanted value, or a value given twice.
std::optional<Arguments> parse_arguments(std::span<const OptionInfo> options,
                                         const std::vector<std::string>& args,
                                         std::string& problem);

// The command's struct with each option's field filled from what was given
// (a flag true, the one value, every value in order) and the operands.
template <typename Options>
Options bind_arguments(std::span<const Option<Options>> table, const Arguments& arguments) {
    Options options;
    for (const Option<Options>& option : table) {
        const std::string_view name = option.info.name;
        if (const auto* flag = std::get_if<bool Options::*>(&option.field)) {
            options.*(*flag) = arguments.has(name);
        } else if (const auto* value =
                       std::get_if<std::optional<std::string> Options::*>(&option.field)) {
            if (arguments.has(name)) {
                options.*(*value) = arguments.value(name);
            }
        } else {
            options.*std::get<std::vector<std::string> Options::*>(option.field) =
                arguments.values(name);
        }
    }
    options.operands = arguments.operands;
    return options;
}
