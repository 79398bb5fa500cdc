// SPDX-License-Identifier: MIT
// What a command of picdem-log declares about its command line, and what it
// hands back. Each option is bound to a field of the command's own struct,
// so that a command reads its options by field, and an option misspelt in
// its code does not compile; the parser and the help read the same table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class Takes {
    nothing,  // a flag
    value,    // a value, at most once
    values,   // a value each time it is given
    settings, // no option of its own: every --KIND.KEY=VALUE, whole
};

// An option as the parser and the help read it, whatever the command.
struct OptionInfo {
    const char* name;       // the long form without "--", and the key in Arguments
    char letter;            // the short form, or 0
    Takes takes;            //
    std::string_view value; // the value's name in the help
    std::string_view help;  // its lines in the help
};

// An option of the command whose struct is Options, and the field it fills.
template <typename Options> struct Option {
    OptionInfo info;
    std::variant<bool Options::*, std::optional<std::string> Options::*,
                 std::vector<std::string> Options::*>
        field;
};

// True when given.
template <typename Options>
constexpr Option<Options> flag_option(const char* name, char letter, bool Options::*field,
                                      std::string_view help) {
    return {{name, letter, Takes::nothing, "", help}, field};
}

// The value when given, once at most.
template <typename Options>
constexpr Option<Options> value_option(const char* name, char letter,
                                       std::optional<std::string> Options::*field,
                                       std::string_view value, std::string_view help) {
    return {{name, letter, Takes::value, value, help}, field};
}

// Every value given, in order.
template <typename Options>
constexpr Option<Options> values_option(const char* name, std::vector<std::string> Options::*field,
                                        std::string_view value, std::string_view help) {
    return {{name, 0, Takes::values, value, help}, field};
}

// Every --KIND.KEY=VALUE given, whole, in order; name is what the help shows.
template <typename Options>
constexpr Option<Options>
settings_option(const char* name, std::vector<std::string> Options::*field, std::string_view help) {
    return {{name, 0, Takes::settings, "", help}, field};
}

// A command line that makes no sense, which main reports with the usage.
struct UsageProblem {
    std::string text; // one line, without the line end
};

// What a command ends with: an exit status (logtool/common/exit_status.h)
// or a usage problem.
using Outcome = std::variant<int, UsageProblem>;
