// SPDX-License-Identifier: MIT
#include "logtool/sinks/influxdb_answer.h"

#include "logtool/common/excerpt.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

// Whether a 200 says the points are stored: no body, or a JSON object
// without an error, not a page of a proxy or of another server.
bool stores_with_200(std::string_view body) {
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return true;
    }
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    return answer.is_object() && !answer.contains("error");
}

// ": " and the body's first line that is not blank, quoted, for a message;
// "" for a body of blanks.
std::string quoted_first_line(std::string_view body) {
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return "";
    }
    const std::string_view rest = body.substr(start);
    std::string_view line = rest.substr(0, rest.find_first_of("\r\n"));
    line.remove_suffix(line.size() - line.find_last_not_of(" \t") - 1);
    return ": " + quote_excerpt(line);
}

} // namespace

OfferResult write_outcome(long status, std::string_view body, const std::string& where) {
    const std::string answered = where + " answered " + std::to_string(status);
    if (status == 204 || (status == 200 && stores_with_200(body))) {
        return {};
    }
    if (status >= 200 && status < 300) {
        return {0,
                SinkState::retry,
                {},
                answered + ", not InfluxDB's answer to a write" + quoted_first_line(body)};
    }
    const std::string answer = answered + ": " + answer_on_one_line(body);
    // Points that the server drops for good (outside the retention
    // policy, a field of another type) would block every later one.
    if (status == 400 && body.find("partial write") != std::string_view::npos) {
        return {0, SinkState::ready, {}, answer};
    }
    if (status >= 500 || status == 408 || status == 429) {
        return {0, SinkState::retry, {}, answer};
    }
    return {0, SinkState::failed, {}, answer};
}

std::string answer_on_one_line(std::string_view body) {
    std::string text(body);
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    while (text.ends_with(' ')) {
        text.pop_back();
    }
    return text;
}
