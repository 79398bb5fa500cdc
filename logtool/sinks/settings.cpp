// SPDX-License-Identifier: MIT
#include "logtool/sinks/settings.h"

#include "logtool/files/trusted_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// A secret is a line; a bound on what a wrong path reads.
constexpr std::size_t longest_secret_file = 1 << 16;

std::optional<long> whole_number(std::string_view text) {
    long value = 0;
    // from_chars must consume the whole text, so "12x" fails, and so do an empty text, a leading
    // '+' and a value too large for long.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<long> milliseconds_of(std::string_view text) {
    struct Unit {
        std::string_view suffix;
        long milliseconds;
    };
    // The order matters. "500ms" also ends with "s", so "ms" is tested first. The empty suffix
    // matches anything and comes last, so a bare "250" means 250 ms.
    constexpr Unit units[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"", 1}};
    for (const Unit& unit : units) {
        if (text.ends_with(unit.suffix)) {
            // For example, "2s" gives whole_number("2") = 2, times 1000 = 2000 ms. "1m" gives
            // 60000.
            const auto value = whole_number(text.substr(0, text.size() - unit.suffix.size()));
            // The first matching suffix decides, with no fallback to a later one. "2h" matches
            // only the empty suffix, and whole_number("2h") fails.
            return value ? std::optional<long>(*value * unit.milliseconds) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether the key given is the declared setting's: a secret's in its
// "-file" and "-env" forms too.
bool answers_to(const SettingInfo& setting, std::string_view key) {
    // For a secret "token", the keys "token", "token-file" and "token-env" all answer; other types
    // answer only to their exact key.
    return key == setting.key ||
           (setting.type == SettingType::secret && key.starts_with(setting.key) &&
            (key.substr(setting.key.size()) == "-file" ||
             key.substr(setting.key.size()) == "-env"));
}

// How many letters must be inserted, removed, changed or swapped with the
// next to turn one text into the other (each letter changed once at most).
std::size_t edit_distance(std::string_view from, std::string_view to) {
    // Three rows of the table: for from's letters up to i - 2, i - 1 and i.
    std::vector<std::size_t> before(to.size() + 1);
    // The three buffers rotate by swap and are never reallocated. After the two swaps, before
    // holds row i - 2, previous holds row i - 1, and row is overwritten.
    std::vector<std::size_t> previous(to.size() + 1);
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        before.swap(previous);
        previous.swap(row);
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const bool same = from[i - 1] == to[j - 1];
            // These are deletion, insertion and substitution, which costs 0 when the letters
            // match.
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // An adjacent swap counts as one edit, so "tokne" to "token" is 1 rather than 2.
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
    }
    return row.back();
}

// "; did you mean KEY?" with the declared key nearest to one that none
// declares, if a slip of the keyboard away: a third of its letters at most.
std::string suggestion(std::string_view key, std::span<const SettingInfo> declared) {
    std::string nearest;
    // Only a distance below this bound is accepted, which means at most max(1, size/3). For "hots"
    // (4 letters) that is 1, and for "passwrd" (7 letters) it is 2. The strict comparison lets the
    // first declared key win ties.
    std::size_t nearest_distance = std::max<std::size_t>(1, key.size() / 3) + 1;
    for (const SettingInfo& setting : declared) {
        const std::string base(setting.key);
        for (const std::string& known :
             setting.type == SettingType::secret
                 ? std::vector<std::string>{base, base + "-file", base + "-env"}
                 : std::vector<std::string>{base}) {
            if (const std::size_t distance = edit_distance(key, known);
                distance < nearest_distance) {
                nearest = known;
                nearest_distance = distance;
            }
        }
    }
    // With no candidate close enough, the message ends at the unknown key.
    return nearest.empty() ? "" : std::string(did_you_mean) + nearest + "?";
}

std::optional<std::string> secret_of(const SinkSettings& settings, std::string_view key,
                                     std::string& problem) {
    const std::string name = settings.name + "." + std::string(key);
    // The plain key wins over -file and -env, even when its value is empty.
    if (const auto found = settings.values.find(key); found != settings.values.end()) {
        return found->second;
    }
    const auto path = settings.values.find(std::string(key) + "-file");
    // An empty -file value counts as not given, and the search goes on to -env.
    if (path != settings.values.end() && !path->second.empty()) {
        const auto content = read_trusted_file(path->second, longest_secret_file, problem);
        // A file that was read but is open to other users still fails. Its problem is replaced
        // before the common "-file: " prefix is added below.
        if (content && content->others_may_read) {
            problem = readable_secret_problem(path->second);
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
    const auto variable = settings.values.find(std::string(key) + "-env");
    if (variable != settings.values.end() && !variable->second.empty()) {
        // An unset variable is an error. A variable set to an empty value gives "".
        const char* value = std::getenv(variable->second.c_str());
        if (value == nullptr) {
            problem = name + "-env: the environment has no " + variable->second;
            return std::nullopt;
        }
        return std::string(value);
    }
    // When none of the three forms is given, the secret is empty rather than an error.
    return std::string();
}

// The value of one declared setting, or nothing after a message in problem.
std::optional<SettingValue> value_of(const SinkSettings& settings, const SettingInfo& setting,
                                     std::string& problem) {
    const auto found = settings.values.find(setting.key);
    const bool given = found != settings.values.end();
    std::string text(given ? std::string_view(found->second) : setting.fallback);
    const std::string name = settings.name + "." + std::string(setting.key);
    // An absent key with no fallback gives 0 without parsing. A key given as "" is still parsed
    // and fails as a number or a duration.
    const std::optional<long> none = !given && text.empty() ? std::optional<long>(0) : std::nullopt;
    switch (setting.type) {
    case SettingType::number:
        if (const auto value = none ? none : whole_number(text)) {
            return *value;
        }
        problem = name + ": not a whole number: " + text;
        return std::nullopt;
    case SettingType::duration:
        if (const auto value = none ? none : milliseconds_of(text)) {
            return std::chrono::milliseconds{*value};
        }
        problem = name + ": not a duration such as 500ms, 2s or 1m: " + text;
        return std::nullopt;
    case SettingType::secret: {
        auto secret = secret_of(settings, setting.key, problem);
        return secret ? std::optional<SettingValue>(std::move(*secret)) : std::nullopt;
    }
    case SettingType::url:
        text.erase(text.find_last_not_of('/') + 1);
        if (!text.starts_with("http://") && !text.starts_with("https://")) {
            // The echoed address goes through without_credentials so that a user and password in
            // it do not reach the message.
            problem = name + ": not an http:// or https:// address: " + without_credentials(text);
            return std::nullopt;
        }
        return text;
    case SettingType::text:
    case SettingType::path:
        break;
    }
    // Text and path settings come back as given, or as the fallback.
    return text;
}

} // namespace

std::optional<std::vector<SettingValue>> checked_settings(const SinkSettings& given,
                                                          std::span<const SettingInfo> declared,
                                                          std::string& problem) {
    // Unknown keys are checked before any value is parsed. The map is sorted, so the
    // alphabetically first unknown key is the one reported.
    for (const auto& entry : given.values) {
        const std::string& key = entry.first;
        if (std::ranges::none_of(declared,
                                 [&key](const SettingInfo& s) { return answers_to(s, key); })) {
            problem = given.name + std::string(no_such_setting) + key + suggestion(key, declared);
            return std::nullopt;
        }
    }
    std::vector<SettingValue> values;
    for (const SettingInfo& setting : declared) {
        // Values follow the declared order, and the first failing setting stops the check with its
        // own problem.
        auto value = value_of(given, setting, problem);
        if (!value) {
            return std::nullopt;
        }
        values.push_back(std::move(*value));
    }
    return values;
}
