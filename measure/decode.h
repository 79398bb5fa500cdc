// SPDX-License-Identifier: MIT
// The replies' decoding: pure functions from reply bytes to values.
#pragma once

#include "board/byte.h"

// Tenths of a degree Celsius from the two reply bytes, low byte first.
int decode_temperature(byte low, byte high);

// The light value: the raw count scaled by its range, or -1 for a range byte
// outside 1..5, which no real range gives.
int decode_light(byte low, byte high, byte range);

// A raw count of 32000 or more is a saturated reading, whatever the range.
bool light_saturated(byte low, byte high);
