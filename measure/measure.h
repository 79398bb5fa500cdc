// Measurements: the temperature and light readings, their decoding, and the
// fields they add to the record line.
#pragma once

#include "board/board.h"

// Tenths of a degree Celsius from the two reply bytes, low byte first.
int decode_temperature(byte low, byte high);

// The light value: the raw count scaled by its range, or -1 for a range byte
// outside 1..5, which no real range gives.
int decode_light(byte low, byte high, byte range);

// A raw count of 32000 or more is a saturated reading, whatever the range.
bool light_saturated(byte low, byte high);

// Each takes one reading, appends its fields to the record line and returns
// 0, or returns the failed transfer's result and appends nothing.
int picdem_fs_usb_readtemp(usb_dev_handle* d);
int picdem_fs_usb_readlight(usb_dev_handle* d);
