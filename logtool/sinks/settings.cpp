// SPDX-License-Identifier: MIT
#include "logtool/sinks/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>

namespace {

std::optional<long> whole_number(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

bool is_secret_key(std::string_view key, std::string_view known) {
    return key == known || key == std::string(known) + "-file" ||
           key == std::string(known) + "-env";
}

} // namespace

std::string setting(const SinkSettings& settings, std::string_view key, std::string_view fallback) {
    const auto found = settings.values.find(key);
    return std::string(found == settings.values.end() ? fallback : std::string_view(found->second));
}

std::optional<long> number_setting(const SinkSettings& settings, std::string_view key,
                                   long fallback, std::string& problem) {
    const auto found = settings.values.find(key);
    if (found == settings.values.end()) {
        return fallback;
    }
    auto value = whole_number(found->second);
    if (!value) {
        problem = settings.name + "." + std::string(key) + ": not a whole number: " + found->second;
    }
    return value;
}

std::optional<long> milliseconds_setting(const SinkSettings& settings, std::string_view key,
                                         long fallback, std::string& problem) {
    const auto found = settings.values.find(key);
    if (found == settings.values.end()) {
        return fallback;
    }
    struct Unit {
        std::string_view suffix;
        long milliseconds;
    };
    constexpr Unit units[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"", 1}};
    const std::string_view text = found->second;
    for (const Unit& unit : units) {
        if (text.ends_with(unit.suffix)) {
            const auto value = whole_number(text.substr(0, text.size() - unit.suffix.size()));
            if (value) {
                return *value * unit.milliseconds;
            }
            break;
        }
    }
    problem = settings.name + "." + std::string(key) +
              ": not a duration such as 500ms, 2s or 1m: " + found->second;
    return std::nullopt;
}

std::optional<std::string> secret_setting(const SinkSettings& settings, std::string_view key,
                                          std::string& problem) {
    const std::string name = settings.name + "." + std::string(key);
    if (const auto found = settings.values.find(key); found != settings.values.end()) {
        return found->second;
    }
    if (const std::string path = setting(settings, std::string(key) + "-file"); !path.empty()) {
        std::ifstream file(path);
        std::string line;
        if (!file || !std::getline(file, line)) {
            problem = name + "-file: cannot read " + path;
            return std::nullopt;
        }
        return line;
    }
    if (const std::string variable = setting(settings, std::string(key) + "-env");
        !variable.empty()) {
        const char* value = std::getenv(variable.c_str());
        if (value == nullptr) {
            problem = name + "-env: the environment has no " + variable;
            return std::nullopt;
        }
        return std::string(value);
    }
    return std::string();
}

std::string unknown_setting(const SinkSettings& settings,
                            std::initializer_list<std::string_view> known) {
    for (const auto& entry : settings.values) {
        const std::string& key = entry.first;
        const bool listed = std::ranges::any_of(known, [&key](std::string_view name) {
            return (name == "password" || name == "token") ? is_secret_key(key, name) : key == name;
        });
        if (!listed) {
            return key;
        }
    }
    return "";
}
