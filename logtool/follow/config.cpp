// SPDX-License-Identifier: MIT
#include "logtool/follow/config.h"

#include "logtool/files/trusted_file.h"
#include "logtool/sinks/sinks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

// Far more than any configuration; a bound on what a wrong path reads. A
// larger file is refused, not cut: a value at the cut would be taken whole.
constexpr std::size_t longest_config = 1 << 20;

// Cuts spaces, tabs and carriage returns from both ends, so lines from a file with CRLF endings
// compare equal to others; a line of blanks gives an empty view. For example "  log = a \r"
// becomes "log = a".
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // The last non-blank cannot be missing here, since a first one was found.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Only ASCII letters, digits, '-' and '_' count, and an empty text is no name, so a kind or label
// never holds a space, dot or bracket.
bool is_name(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// "[influxdb] or [influxdb LABEL]", after the first kind there is.
std::string section_example() {
    const std::string kind(sink_table().front()->kind);
    return "[" + kind + "] or [" + kind + " LABEL]";
}

// The lines that began each section (NAME, "") and gave each setting
// (NAME, KEY), "" for NAME before the first section.
using FirstLines = std::map<std::pair<std::string, std::string>, int>;

// The line that gave the section or setting before, 0 for none; this one
// for it from now on. A second one is refused rather than taken over the
// first, which whoever reads the file from the top would take as meant.
int given_before(FirstLines& lines, const std::string& section, std::string_view key, int number) {
    // try_emplace leaves an existing entry alone, so the number kept is always the earliest line,
    // and a repeat reports that line.
    const auto [first, added] = lines.try_emplace({section, std::string(key)}, number);
    return added ? 0 : first->second;
}

// False for an unknown key, and for a from-start value other than yes, true, no or false; such a
// value leaves from_start false and the caller refuses the line.
bool set_general(FollowConfig& config, std::string_view key, std::string_view value) {
    if (key == "log") {
        config.log = value;
    } else if (key == "state") {
        config.state = value;
    } else if (key == "from-start") {
        config.from_start = value == "yes" || value == "true";
        return config.from_start || value == "no" || value == "false";
    } else {
        return false;
    }
    return true;
}

} // namespace

SinkSettings& sink_settings(FollowConfig& config, const std::string& kind,
                            const std::string& label) {
    // For kind "influxdb", label "eu" gives "influxdb.eu" and no label gives "influxdb". An entry
    // of that name is reused, so an option and a file section for one sink add to the same
    // settings.
    const std::string name = label.empty() ? kind : kind + "." + label;
    const auto found = std::ranges::find(config.sinks, name, &SinkSettings::name);
    if (found != config.sinks.end()) {
        return *found;
    }
    return config.sinks.emplace_back(SinkSettings{kind, name, {}});
}

bool read_config_file(const std::string& path, FollowConfig& config, std::string& problem) {
    const auto content = read_trusted_file(path, longest_config, problem);
    if (!content) {
        return false;
    }
    // The secret check waits until every line is parsed, since the secret key may come on any
    // line; a line that makes no sense is reported before it.
    std::istringstream file(content->text);
    SinkSettings* sink = nullptr;
    std::string section; // "[KIND]" or "[KIND LABEL]" of the sink's section
    FirstLines first_lines;
    bool holds_secret = false;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        const std::string line_name = path + ":" + std::to_string(number);
        const std::string where = line_name + ": ";
        const std::string_view line = trimmed(text);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            // "[influxdb  eu]" gives kind "influxdb" and label "eu"; a label with a space inside,
            // as "[influxdb a b]", fails is_name.
            const std::string_view inside = trimmed(line.substr(1, line.size() - 2));
            const std::size_t blank = inside.find(' ');
            const std::string kind(inside.substr(0, blank));
            const std::string label(blank == std::string_view::npos
                                        ? std::string_view()
                                        : trimmed(inside.substr(blank)));
            if (!is_name(kind) || (!label.empty() && !is_name(label))) {
                problem = where + "not a section such as " + section_example();
                return false;
            }
            // The pointer is used only until the next section line. That line may grow
            // config.sinks and move its elements, so it is taken again then.
            sink = &sink_settings(config, kind, label);
            section = "[" + kind + (label.empty() ? "" : " " + label) + "]";
            // Key "" stands for the section line itself; a setting can never use it, since an
            // empty key is refused below.
            if (const int first = given_before(first_lines, sink->name, "", number); first != 0) {
                problem = where + section + " again; line " + std::to_string(first) +
                          " begins it already";
                return false;
            }
            config.origins.try_emplace(sink->name, line_name);
            continue;
        }
        // The first '=' splits the line, so "a = b = c" sets a to "b = c".
        const std::size_t equals = line.find('=');
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos
                                           ? std::string_view()
                                           : trimmed(line.substr(equals + 1));
        if (equals == std::string_view::npos || key.empty()) {
            problem = where + "not a line KEY = VALUE";
            return false;
        }
        // Repeats are keyed on the sink's name, so one key may be given in several sections but
        // only once in each.
        if (const int first =
                given_before(first_lines, sink == nullptr ? "" : sink->name, key, number);
            first != 0) {
            problem = where + std::string(key) + " again" +
                      (sink == nullptr ? "" : " in " + section) + "; line " +
                      std::to_string(first) + " sets it already";
            return false;
        }
        if (sink == nullptr && !set_general(config, key, value)) {
            problem = where + "no such setting before the first [sink] line: " + std::string(key);
            return false;
        }
        if (sink != nullptr) {
            sink->values[std::string(key)] = value;
            // Recorded so that located can point a sink's problem back at this line.
            config.origins[sink->name + "." + std::string(key)] = line_name;
            holds_secret = holds_secret || is_secret_key(key);
        }
    }
    if (holds_secret && content->others_may_read) {
        problem = readable_secret_problem(path);
        return false;
    }
    return true;
}

bool apply_sink_option(std::string_view option, FollowConfig& config, std::string& problem) {
    const std::size_t dot = option.find('.');
    const std::size_t equals = option.find('=');
    // The kind ends at the first dot, so the key may hold dots but the kind cannot. A '=' before
    // the dot, as in "--a=b.c", is refused.
    if (!option.starts_with("--") || dot == std::string_view::npos ||
        equals == std::string_view::npos || equals < dot) {
        // The message ends before the '=', so the value never appears in it.
        problem = "not an option --KIND.KEY=VALUE: " + std::string(option.substr(0, equals));
        return false;
    }
    // "--influxdb.database=picdem": dot is 10 and equals 19, so kind is the 8 bytes from 2,
    // "influxdb", and key the 8 bytes from 11, "database".
    const std::string kind(option.substr(2, dot - 2));
    const std::string key(option.substr(dot + 1, equals - dot - 1));
    if (!is_name(kind) || key.empty()) {
        problem = "not an option --KIND.KEY=VALUE: " + std::string(option.substr(0, equals));
        return false;
    }
    if (is_secret_key(key)) {
        problem = "--" + kind + "." + key + ": the process list would show it; give " + key +
                  "-file or " + key + "-env, or put it in the configuration file";
        return false;
    }
    // An option always sets the unlabelled section of its kind.
    sink_settings(config, kind, "").values[key] = option.substr(equals + 1);
    // The file's origin no longer holds once the command line has set the key, so origin gives ""
    // for it.
    config.origins.erase(kind + "." + key);
    return true;
}

std::string origin(const FollowConfig& config, const SinkSettings& sink, std::string_view key) {
    const auto found =
        config.origins.find(key.empty() ? sink.name : sink.name + "." + std::string(key));
    // Key "" looks up the section's own line.
    return found == config.origins.end() ? "" : found->second + ": ";
}

std::string located(const FollowConfig& config, const SinkSettings& sink,
                    const std::string& problem) {
    const std::string unknown = sink.name + std::string(no_such_setting);
    std::string_view key;
    // The key follows the no_such_setting text. Any did_you_mean suffix is cut off, and without
    // one rfind gives npos and the rest is kept whole.
    if (problem.starts_with(unknown)) {
        key = std::string_view(problem).substr(unknown.size());
        key = key.substr(0, key.rfind(did_you_mean));
    } else if (problem.starts_with(sink.name + ".")) {
        // For sink "influxdb", "influxdb.database: empty" gives key "database", and the result is
        // led by the file and line that set it.
        const std::string_view rest = std::string_view(problem).substr(sink.name.size() + 1);
        key = rest.substr(0, rest.find(':'));
    } else if (!problem.starts_with(sink.name + ": ")) {
        // A problem in none of the three forms comes back unchanged; "NAME: ..." keeps key "" and
        // is led by the section's line.
        return problem;
    }
    return origin(config, sink, key) + problem;
}
