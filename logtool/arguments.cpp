// SPDX-License-Identifier: MIT
#include "logtool/arguments.h"

#include <algorithm>
#include <getopt.h>

const OptionInfo help_option{"help", 'h', Takes::nothing, "", "this help"};

namespace {

// getopt_long's code for an option without a letter: above every char.
constexpr int first_long_only = 256;

int code_of(const OptionInfo& option, std::size_t index) {
    return option.letter != 0 ? option.letter : first_long_only + static_cast<int>(index);
}

// The table's entry that getopt_long gave the code of, or null.
const OptionInfo* option_of(std::span<const OptionInfo> table, int code) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].takes != Takes::settings && code_of(table[i], i) == code) {
            return &table[i];
        }
    }
    return nullptr;
}

// The form that the user typed: "-o" or "--output".
std::string spelling(const OptionInfo& option, std::string_view typed) {
    if (option.letter != 0 && !typed.starts_with("--")) {
        return std::string("-") + option.letter;
    }
    return std::string("--") + option.name;
}

// --KIND.KEY=VALUE: a dot in the name, which no option of a table has.
bool is_setting(std::string_view arg) {
    const std::size_t dot = arg.find('.');
    return arg.starts_with("--") && dot != std::string_view::npos && dot < arg.find('=');
}

// What getopt_long reads the table as.
struct GetoptTable {
    // "-": operands come back in order, as code 1; ":": a missing value is ':'.
    std::string letters = "-:";
    std::vector<option> longs;
    const OptionInfo* settings = nullptr; // the entry that takes every --KIND.KEY=VALUE
};

GetoptTable getopt_table(std::span<const OptionInfo> table) {
    GetoptTable getopt;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionInfo& entry = table[i];
        if (entry.takes == Takes::settings) {
            getopt.settings = &entry;
            continue;
        }
        const bool has_value = entry.takes != Takes::nothing;
        getopt.longs.push_back(
            {entry.name, has_value ? required_argument : no_argument, nullptr, code_of(entry, i)});
        if (entry.letter != 0) {
            getopt.letters += std::string(1, entry.letter) + (has_value ? ":" : "");
        }
    }
    getopt.longs.push_back({nullptr, 0, nullptr, 0});
    return getopt;
}

// getopt_long's argv: a program's name, then texts, then a null.
std::vector<char*> argv_of(std::vector<std::string>& texts) {
    std::vector<char*> argv(texts.size() + 1, nullptr);
    std::ranges::transform(texts, argv.begin(), [](std::string& text) { return text.data(); });
    return argv;
}

// The value that getopt_long found; -o=FILE is -o FILE, as --output=FILE is.
std::string value_of(const OptionInfo& entry, std::string_view typed) {
    std::string value = optarg != nullptr ? optarg : "";
    if (value.starts_with('=') && typed == std::string("-") + entry.letter + value) {
        value.erase(0, 1);
    }
    return value;
}

// Takes what getopt_long found in the argument typed: an operand, a setting
// or an option with its value; what is wrong with it, or "".
std::string take(int code, std::string_view typed, std::span<const OptionInfo> table,
                 const GetoptTable& getopt, Arguments& parsed) {
    if (code == 1) {
        parsed.operands.emplace_back(optarg);
        return "";
    }
    if (code == '?' && optopt == 0 && getopt.settings != nullptr && is_setting(typed)) {
        parsed.options.emplace_back(getopt.settings->name, typed);
        return "";
    }
    const OptionInfo* const entry = option_of(table, code == ':' || code == '?' ? optopt : code);
    if (entry == nullptr) {
        return "unknown option: " + (optopt == 0 ? std::string(typed.substr(0, typed.find('=')))
                                                 : "-" + std::string(1, static_cast<char>(optopt)));
    }
    if (code == ':') {
        return spelling(*entry, typed) + " needs a value";
    }
    if (code == '?') {
        return std::string("--") + entry->name + " takes no value";
    }
    if (entry->takes == Takes::value && parsed.has(entry->name)) {
        return spelling(*entry, typed) + " given twice";
    }
    parsed.options.emplace_back(entry->name, value_of(*entry, typed));
    return "";
}

} // namespace

bool Arguments::has(std::string_view name) const {
    return std::ranges::any_of(options, [name](const auto& given) { return given.first == name; });
}

std::string Arguments::value(std::string_view name) const {
    const std::vector<std::string> given = values(name);
    return given.empty() ? std::string() : given.back();
}

std::vector<std::string> Arguments::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [given, text] : options) {
        if (given == name) {
            found.push_back(text);
        }
    }
    return found;
}

std::optional<Arguments> parse_arguments(std::span<const OptionInfo> options,
                                         const std::vector<std::string>& args,
                                         std::string& problem) {
    std::vector<OptionInfo> table(options.begin(), options.end());
    table.push_back(help_option);
    const GetoptTable getopt = getopt_table(table);
    std::vector<std::string> texts = {"picdem-log"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv = argv_of(texts);
    const int argc = static_cast<int>(texts.size());
    optind = 0; // a fresh parse
    opterr = 0; // the messages are ours
    Arguments parsed;
    for (;;) {
        // The argument that the option is in, before getopt_long moves on.
        const int at = std::max(optind, 1);
        const std::string_view typed = at < argc ? argv[at] : "";
        const int code =
            getopt_long(argc, argv.data(), getopt.letters.c_str(), getopt.longs.data(), nullptr);
        if (code == -1) {
            break;
        }
        problem = take(code, typed, table, getopt, parsed);
        if (!problem.empty()) {
            return std::nullopt;
        }
    }
    // Whatever follows "--".
    parsed.operands.insert(parsed.operands.end(), argv.begin() + optind, argv.end() - 1);
    return parsed;
}
