// SPDX-License-Identifier: MIT
// Text from a log or a file name made fit for every place it goes: JSON,
// XML, MQTT topics, Prometheus labels, a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the UTF-8 sequence of a character that XML allows at the
// start of text, or 0.
std::size_t xml_character_length(std::string_view text);

// The text with every control character and every byte that is not part of
// well-formed UTF-8 as U+FFFD.
std::string printable_text(std::string_view text);
