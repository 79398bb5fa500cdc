// SPDX-License-Identifier: MIT
#include "logtool/sinks/influxdb_settings.h"

using std::chrono::milliseconds;

std::optional<InfluxdbSettings> influxdb_settings(const SinkSettings& settings,
                                                  std::string& problem) {
    if (const std::string key =
            unknown_setting(settings, {"url", "database", "user", "password", "token", "batch",
                                       "batch-time", "timeout", "ca-file"});
        !key.empty()) {
        problem = settings.name + ": no such setting: " + key;
        return std::nullopt;
    }
    InfluxdbSettings s{setting(settings, "url", "http://127.0.0.1:8086"),
                       setting(settings, "database"),
                       setting(settings, "user"),
                       {},
                       {},
                       setting(settings, "ca-file"),
                       0,
                       {},
                       0};
    while (s.url.ends_with('/')) {
        s.url.pop_back();
    }
    const auto password = secret_setting(settings, "password", problem);
    const auto token = secret_setting(settings, "token", problem);
    const auto batch = number_setting(settings, "batch", 5000, problem);
    const auto batch_time = milliseconds_setting(settings, "batch-time", 500, problem);
    const auto timeout = milliseconds_setting(settings, "timeout", 10000, problem);
    if (!password || !token || !batch || !batch_time || !timeout) {
        return std::nullopt;
    }
    const std::size_t scheme_end = s.url.find("://");
    if (!s.url.starts_with("http://") && !s.url.starts_with("https://")) {
        problem = settings.name +
                  ".url: not an http:// or https:// address: " + without_credentials(s.url);
    } else if (s.url.find('@') != std::string::npos || s.url.find('?') != std::string::npos) {
        problem = settings.name + ".url: give the user, the password and the database as "
                                  "settings of their own, not in the address";
    } else if (s.database.empty()) {
        problem = settings.name + ": no database set";
    } else if (!password->empty() && s.user.empty()) {
        problem = settings.name + ": a password needs a user";
    } else if (!token->empty() && !s.user.empty()) {
        problem = settings.name + ": give a user and password, or a token, not both";
    } else if (*batch < 1 || *timeout < 1) {
        problem = settings.name + ": batch and timeout must be at least 1";
    }
    if (!problem.empty() || scheme_end == std::string::npos) {
        return std::nullopt;
    }
    if (s.url.starts_with("http://") && (!password->empty() || !token->empty())) {
        const std::string_view rest = std::string_view(s.url).substr(7);
        const std::string_view authority = rest.substr(0, rest.find('/'));
        warn_clear_text(settings,
                        authority.substr(0, authority.starts_with('[') ? authority.find(']') + 1
                                                                       : authority.find(':')));
    }
    s.password = *password;
    s.token = *token;
    s.batch = static_cast<std::size_t>(*batch);
    s.batch_time = milliseconds{*batch_time};
    s.timeout_ms = *timeout;
    return s;
}
