// SPDX-License-Identifier: MIT
#include "logtool/arguments.h"

#include <algorithm>
#include <getopt.h>

const OptionSpec help_option{"help", 'h', Takes::nothing, "", "this help"};

namespace {

// getopt_long's code for an option without a letter: above every char.
constexpr int first_long_only = 256;

int code_of(const OptionSpec& option, std::size_t index) {
    return option.letter != 0 ? option.letter : first_long_only + static_cast<int>(index);
}

// The form that the user typed: "-o" or "--output".
std::string spelling(const OptionSpec& option, std::string_view typed) {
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

std::optional<Arguments> parse_arguments(std::span<const OptionSpec> options,
                                         const std::vector<std::string>& args,
                                         std::string& problem) {
    std::vector<OptionSpec> table(options.begin(), options.end());
    table.push_back(help_option);
    // "-": operands come back in order, as code 1; ":": a missing value is ':'.
    std::string letters = "-:";
    std::vector<option> longs;
    const OptionSpec* settings = nullptr;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionSpec& entry = table[i];
        if (entry.takes == Takes::settings) {
            settings = &entry;
            continue;
        }
        const bool has_value = entry.takes != Takes::nothing;
        longs.push_back(
            {entry.name, has_value ? required_argument : no_argument, nullptr, code_of(entry, i)});
        if (entry.letter != 0) {
            letters += std::string(1, entry.letter) + (has_value ? ":" : "");
        }
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    std::vector<std::string> texts = {"picdem-log"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv(texts.size() + 1, nullptr);
    std::ranges::transform(texts, argv.begin(), [](std::string& text) { return text.data(); });
    const int argc = static_cast<int>(texts.size());
    const auto by_code = [&table](int code) -> const OptionSpec* {
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (table[i].takes != Takes::settings && code_of(table[i], i) == code) {
                return &table[i];
            }
        }
        return nullptr;
    };
    optind = 0; // a fresh parse
    opterr = 0; // the messages are ours
    Arguments parsed;
    for (;;) {
        // The argument that the option is in, before getopt_long moves on.
        const int at = std::max(optind, 1);
        const std::string_view typed = at < argc ? argv[at] : "";
        const int code = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), nullptr);
        if (code == -1) {
            break;
        }
        const OptionSpec* const entry = by_code(code == ':' || code == '?' ? optopt : code);
        if (code == 1) {
            parsed.operands.emplace_back(optarg);
        } else if (code == '?' && optopt == 0 && settings != nullptr && is_setting(typed)) {
            parsed.options.emplace_back(settings->name, typed);
        } else if (entry == nullptr) {
            problem =
                "unknown option: " + (optopt == 0 ? std::string(typed.substr(0, typed.find('=')))
                                                  : "-" + std::string(1, char(optopt)));
        } else if (code == ':') {
            problem = spelling(*entry, typed) + " needs a value";
        } else if (code == '?') {
            problem = std::string("--") + entry->name + " takes no value";
        } else if (entry->takes == Takes::value && parsed.has(entry->name)) {
            problem = spelling(*entry, typed) + " given twice";
        } else {
            std::string value = optarg != nullptr ? optarg : "";
            // -o=FILE: the = is no part of the name, as in --output=FILE.
            if (value.starts_with('=') && typed == std::string("-") + entry->letter + value) {
                value.erase(0, 1);
            }
            parsed.options.emplace_back(entry->name, std::move(value));
        }
        if (!problem.empty()) {
            return std::nullopt;
        }
    }
    parsed.operands.insert(parsed.operands.end(), argv.begin() + optind, argv.end() - 1);
    return parsed;
}
