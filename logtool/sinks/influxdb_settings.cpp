// SPDX-License-Identifier: MIT
// The InfluxDB sink's settings: what a configuration may set, and what
// makes no sense.
#include "logtool/sinks/influxdb_sink.h"
#include "logtool/sinks/settings.h"

namespace {

using S = InfluxdbSettings;

// Each entry gives a setting's name, type, default and a fourth field, which is "required" for
// database, and the member that takes the value. batch-time defaults to 500ms and timeout to 10s.
constexpr std::array<Setting<S>, 9> declared{{
    {{"url", SettingType::url, "http://127.0.0.1:8086", ""}, &S::url},
    {{"database", SettingType::text, "", "required"}, &S::database},
    {{"user", SettingType::text, "", ""}, &S::user},
    {{"password", SettingType::secret, "", ""}, &S::password},
    {{"token", SettingType::secret, "", ""}, &S::token},
    {{"ca-file", SettingType::path, "", ""}, &S::ca_file},
    {{"batch", SettingType::number, "5000", ""}, &S::batch},
    {{"batch-time", SettingType::duration, "500ms", ""}, &S::batch_time},
    {{"timeout", SettingType::duration, "10s", ""}, &S::timeout},
}};

// The host of an http:// address, for the warning about clear text.
std::string_view host_of(std::string_view url) {
    const std::string_view rest = url.substr(url.find("://") + 3);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    return authority.substr(0, authority.starts_with('[') ? authority.find(']') + 1
                                                          : authority.find(':'));
}

std::unique_ptr<Sink> make(const std::string& name, InfluxdbSettings s, std::string& problem) {
    // The checks run in order, and only the first that fails sets problem. An '@' or '?' in the
    // address would put user, password or database in it.
    if (s.url.find('@') != std::string::npos || s.url.find('?') != std::string::npos) {
        problem = name + ".url: give the user, the password and the database as settings of "
                         "their own, not in the address";
    } else if (s.database.empty()) {
        problem = name + ": no database set";
    } else if (!s.password.empty() && s.user.empty()) {
        problem = name + ": a password needs a user";
    } else if (!s.token.empty() && !s.user.empty()) {
        problem = name + ": give a user and password, or a token, not both";
    } else if (s.batch < 1 || s.timeout.count() < 1) {
        problem = name + ": batch and timeout must be at least 1";
    }
    if (!problem.empty()) {
        return nullptr;
    }
    // The warning fires only for plain http with a password or token; an https address gives none.
    if (s.url.starts_with("http://") && (!s.password.empty() || !s.token.empty())) {
        warn_clear_text(name, host_of(s.url));
    }
    return influxdb_sink_of(name, std::move(s));
}

} // namespace

// sink_kind joins the name "influxdb", the settings table and make into the kind that
// configurations refer to.
extern constinit const SinkKind influxdb_sink = sink_kind<declared, make>("influxdb", "InfluxDB");
