// SPDX-License-Identifier: MIT
#include "logtool/sinks/sinks.h"

#include <algorithm>
#include <array>

// Each defined at the end of its sink's file, InfluxDB's in influxdb_settings.cpp.
extern const SinkKind influxdb_sink;
extern const SinkKind prometheus_sink;
extern const SinkKind mqtt_sink;

namespace {

constexpr std::array kinds{&influxdb_sink, &prometheus_sink, &mqtt_sink};

// The help's settings start in this column and end before the next.
constexpr std::size_t settings_column = 14;
constexpr std::size_t help_width = 79;

// "a, b or c", each item as the function makes it.
template <class Item> std::string listed(Item item) {
    std::string text;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ") + item(*kinds[i]);
    }
    return text;
}

// A setting in the help: the key, then its help or its fallback in brackets.
std::string shown(const SettingInfo& setting) {
    const std::string_view note = setting.help.empty() ? setting.fallback : setting.help;
    return std::string(setting.key) + (note.empty() ? "" : " (" + std::string(note) + ")");
}

} // namespace

std::span<const SinkKind* const> sink_table() {
    return kinds;
}

SinkMaker sink_maker(std::string_view kind) {
    const auto* const found =
        std::ranges::find_if(kinds, [kind](const SinkKind* k) { return k->kind == kind; });
    return found == kinds.end() ? nullptr : (*found)->make;
}

bool is_secret_key(std::string_view key) {
    return std::ranges::any_of(kinds, [key](const SinkKind* kind) {
        return std::ranges::any_of(kind->settings, [key](const SettingInfo& setting) {
            return setting.type == SettingType::secret && setting.key == key;
        });
    });
}

std::string sink_kinds() {
    std::string names;
    for (const SinkKind* kind : kinds) {
        names += (names.empty() ? "" : ", ") + std::string(kind->kind);
    }
    return names;
}

std::string sink_sections() {
    return listed([](const SinkKind& kind) { return "[" + std::string(kind.kind) + "]"; });
}

std::string sink_titles() {
    return listed([](const SinkKind& kind) { return std::string(kind.title); });
}

std::string sink_help() {
    std::string help;
    for (const SinkKind* kind : kinds) {
        std::string line = "  " + std::string(kind->kind);
        line.resize(settings_column, ' ');
        const std::size_t count = kind->settings.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string item = shown(kind->settings[i]) + (i + 1 < count ? "," : "");
            if (line.size() > settings_column && line.size() + 1 + item.size() > help_width) {
                help += line + "\n";
                line = std::string(settings_column, ' ') + item;
            } else {
                line += (line.size() > settings_column ? " " : "") + item;
            }
        }
        help += line + "\n";
    }
    return help;
}
