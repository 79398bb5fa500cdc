// SPDX-License-Identifier: MIT
// The settings of one sink, from a section of the follower's configuration
// file or from --KIND.KEY=VALUE options, and the function that makes the
// sink from them.
#pragma once

#include "logtool/sinks/sink.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct SinkSettings {
    std::string kind; // "influxdb", "prometheus", "mqtt"
    std::string name; // the key in the state file: the kind, or "KIND.LABEL" for "[KIND LABEL]"
    std::map<std::string, std::string, std::less<>> values;
};

// The value of the key, or the fallback when it is not set.
std::string setting(const SinkSettings& settings, std::string_view key,
                    std::string_view fallback = "");

// A whole number or a duration ("500ms", "2s", "1m"; milliseconds when bare)
// from the key; nothing, after a message in problem, when it is set but no
// such number.
std::optional<long> number_setting(const SinkSettings& settings, std::string_view key,
                                   long fallback, std::string& problem);
std::optional<long> milliseconds_setting(const SinkSettings& settings, std::string_view key,
                                         long fallback, std::string& problem);

// A secret ("password" or "token", the only names the command line refuses
// as keys): the value of KEY, which only the configuration file may hold, else the first line of
// the file that KEY-file names, else the environment variable that KEY-env names. "" when none is
// set; nothing, after a message in problem, when the file cannot be read or the variable is unset.
std::optional<std::string> secret_setting(const SinkSettings& settings, std::string_view key,
                                          std::string& problem);

// The first key of the settings that is not among the known ones, or "".
// Secrets count with their "-file" and "-env" forms.
std::string unknown_setting(const SinkSettings& settings,
                            std::initializer_list<std::string_view> known);

// The address with any user and password in it as "\u2026@": for messages.
std::string without_credentials(std::string_view address);

// Whether a host name or address is this machine's own.
bool is_loopback(std::string_view host);

// Says once, at the sink's making, that a secret is about to cross the
// network unencrypted, unless the host is this machine.
void warn_clear_text(const SinkSettings& settings, std::string_view host);

// Makes a sink of one kind; null, after a message in problem, for settings
// that make no sense.
using SinkMaker = std::unique_ptr<Sink> (*)(const SinkSettings& settings, std::string& problem);
