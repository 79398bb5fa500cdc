// SPDX-License-Identifier: MIT
// Numbers appended to text as picdem-log writes them, without the locale.
#pragma once

#include <cstdint>
#include <string>

void append_number(std::string& text, std::int64_t value);

// Tenths of a degree with a decimal point: "23.5", "-0.5", "0.0".
void append_tenths(std::string& text, int tenths);
