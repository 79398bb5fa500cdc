// SPDX-License-Identifier: MIT
// The settings of one sink, from a section of the follower's configuration
// file or from --KIND.KEY=VALUE options; what each kind declares of them, and
// the one check that turns what was given into the kind's own struct.
#pragma once

#include "logtool/sinks/sink.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct SinkSettings {
    std::string kind; // "influxdb", "prometheus", "mqtt"
    std::string name; // the key in the state file: the kind, or "KIND.LABEL" for "[KIND LABEL]"
    std::map<std::string, std::string, std::less<>> values;
};

enum class SettingType {
    text,     // as given
    number,   // a whole number, 0 or more
    duration, // "500ms", "2s", "1m"; milliseconds when bare
    // A password or token: KEY, which only the configuration file may hold,
    // else the first line of the file that KEY-file names, else the
    // environment variable that KEY-env names. Never echoed.
    secret,
    path, // a file's path, as given
    url,  // http:// or https://, without a trailing "/"; echoed without its credentials
};

// One setting as its kind declares it.
struct SettingInfo {
    std::string_view key;
    SettingType type;
    std::string_view fallback; // the value when none is given, as a file would give it
    // What the follower's help says of it in brackets after the key; the
    // fallback when "", nothing when both are "".
    std::string_view help;
};

// A setting's value once checked: text (of every type but these two), a
// number, or a duration. What was not given and has no fallback is "" or 0.
using SettingValue = std::variant<std::string, long, std::chrono::milliseconds>;

// The values of the declared settings in their order; nothing, after a
// message in problem, for a key that none declares ("NAME: no such setting:
// KEY", with a declared key close to it as "; did you mean KEY?") or a value
// that is not of its type ("NAME.KEY: ...").
std::optional<std::vector<SettingValue>> checked_settings(const SinkSettings& given,
                                                          std::span<const SettingInfo> declared,
                                                          std::string& problem);

// The parts of that message around the key, by which the follower finds
// the line of the file that gave the key.
constexpr std::string_view no_such_setting = ": no such setting: ";
constexpr std::string_view did_you_mean = "; did you mean ";

// A setting together with the member of the kind's struct that its value fills.
template <class Values> struct Setting {
    using Filled = Values;
    SettingInfo info;
    std::variant<std::string Values::*, long Values::*, std::chrono::milliseconds Values::*> member;
};

// Makes a sink of one kind; null, after a message in problem, for settings
// that make no sense.
using SinkMaker = std::unique_ptr<Sink> (*)(const SinkSettings& settings, std::string& problem);

// A kind of sink: its name in sections and options, its name for people,
// the settings it declares, and its maker.
struct SinkKind {
    std::string_view kind;  // "influxdb"
    std::string_view title; // "InfluxDB"
    std::span<const SettingInfo> settings;
    SinkMaker make;
};

// Whether every number fills a long, every duration milliseconds, and every
// other type a string.
template <class Values, std::size_t count>
constexpr bool well_typed(const std::array<Setting<Values>, count>& declared) {
    return std::ranges::all_of(declared, [](const Setting<Values>& setting) {
        const std::size_t wanted = setting.info.type == SettingType::number     ? 1
                                   : setting.info.type == SettingType::duration ? 2
                                                                                : 0;
        return setting.member.index() == wanted;
    });
}

// The declared settings without their members, alike for every kind.
template <class Values, std::size_t count>
constexpr std::array<SettingInfo, count>
infos_of(const std::array<Setting<Values>, count>& declared) {
    std::array<SettingInfo, count> infos{};
    for (std::size_t i = 0; i < count; ++i) {
        infos[i] = declared[i].info;
    }
    return infos;
}
template <auto& declared> constexpr auto setting_infos = infos_of(declared);

// The kind whose settings are declared, an array of Setting<Values>: its
// maker checks what was given and calls make(name, values, problem) with
// the struct filled, which returns null after a message in problem for what
// the types cannot tell (a password without a user).
template <auto& declared, auto make>
constexpr SinkKind sink_kind(std::string_view kind, std::string_view title) {
    static_assert(well_typed(declared), "a number fills a long, a duration milliseconds");
    return {kind, title, setting_infos<declared>,
            [](const SinkSettings& given, std::string& problem) -> std::unique_ptr<Sink> {
                const auto values = checked_settings(given, setting_infos<declared>, problem);
                if (!values) {
                    return nullptr;
                }
                typename std::remove_cvref_t<decltype(declared[0])>::Filled filled{};
                for (std::size_t i = 0; i < std::size(declared); ++i) {
                    std::visit(
                        [&filled, &value = (*values)[i]](auto member) {
                            filled.*member =
                                std::get<std::remove_cvref_t<decltype(filled.*member)>>(value);
                        },
                        declared[i].member);
                }
                return make(given.name, std::move(filled), problem);
            }};
}

// The address with any user and password in it as "\u2026@": for messages.
std::string without_credentials(std::string_view address);

// Whether a host name or address, perhaps in brackets, is this machine's
// own: every address that it resolves to is a loopback address. A name that
// does not resolve is not.
bool is_loopback(std::string_view host);

// Says once, at the sink's making, that a secret is about to cross the
// network unencrypted, unless the host is this machine.
void warn_clear_text(const std::string& sink_name, std::string_view host);
