// SPDX-License-Identifier: MIT
// The fault script: what the board does with each of the next commands, in
// place of the readings it would generate.
#pragma once

#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<unsigned char>;

// What the board does with the next command it is sent.
struct Step {
    enum Kind { reply, withhold, fail_write };
    Kind kind = reply;
    Bytes bytes; // for reply: the reply, shorter than asked for to make a short one
};

Step reply(Bytes bytes);
Step withhold();
Step fail_write();

// Steps from text, one a line: "reply 40 0b" (hex bytes), "withhold",
// "fail_write"; blank lines and lines from "#" on are skipped. Throws
// std::invalid_argument naming the line that is neither.
std::vector<Step> parse_script(const std::string& text);

} // namespace sim
