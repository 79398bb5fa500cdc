// SPDX-License-Identifier: MIT
#include "sim/script.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace sim {

Step reply(Bytes bytes) {
    return Step{Step::reply, std::move(bytes)};
}

Step withhold() {
    return Step{Step::withhold, {}};
}

Step fail_write() {
    return Step{Step::fail_write, {}};
}

namespace {

constexpr unsigned long byte_max = 0xff;
constexpr int hex = 16;

} // namespace

std::vector<Step> parse_script(const std::string& text) {
    std::vector<Step> steps;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Everything from the first '#' on is dropped; with no '#', find gives npos and substr
        // keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string kind;
        // Blank and comment-only lines add no step, but number still advances, so an error names
        // the line as counted in the text.
        if (!(words >> kind)) {
            continue;
        }
        if (kind == "withhold" || kind == "fail_write") {
            steps.push_back(kind == "withhold" ? withhold() : fail_write());
            continue;
        }
        Bytes bytes;
        std::string word;
        // Any first word other than the three kinds leaves valid false, so the byte loop is
        // skipped and the line throws; a bare "reply" gives an empty reply.
        bool valid = kind == "reply";
        while (valid && words >> word) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(word.c_str(), &end, hex);
            // Each word must be wholly hex and at most 0xff: "0b" gives 11, while "1g" stops at g
            // and "100" gives 256, and both are rejected.
            valid = *end == '\0' && value <= byte_max;
            bytes.push_back(static_cast<unsigned char>(value));
        }
        if (!valid) {
            throw std::invalid_argument("script line " + std::to_string(number) + ": " + line);
        }
        steps.push_back(reply(bytes));
    }
    return steps;
}

} // namespace sim
