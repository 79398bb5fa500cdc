// SPDX-License-Identifier: MIT
#include "logtool/sinks/settings.h"

#include "logtool/common/message.h"
#include "logtool/files/trusted_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// A secret is a line; a bound on what a wrong path reads.
constexpr std::size_t longest_secret_file = 1 << 16;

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
        const auto content = read_trusted_file(path, longest_secret_file, problem);
        if (content && content->others_may_read) {
            problem = readable_secret_problem(path);
        }
        if (!content || content->others_may_read) {
            problem = name + "-file: " + problem;
            return std::nullopt;
        }
        // The first line, without its line end, CR LF from an editor on
        // another system included.
        std::string line = content->text.substr(0, content->text.find('\n'));
        if (line.ends_with('\r')) {
            line.pop_back();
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

std::string without_credentials(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t at = address.substr(0, address.find('/', host)).rfind('@');
    if (at == std::string_view::npos || at < host) {
        return std::string(address);
    }
    return std::string(address.substr(0, host)) + "\u2026@" + std::string(address.substr(at + 1));
}

bool is_loopback(std::string_view host) {
    return host == "localhost" || host.starts_with("127.") || host == "::1" || host == "[::1]";
}

void warn_clear_text(const SinkSettings& settings, std::string_view host) {
    if (!is_loopback(host)) {
        say("%s: the password or token goes to %.*s in clear text; use TLS for a server that is "
            "not on this host",
            settings.name.c_str(), static_cast<int>(host.size()), host.data());
    }
}
