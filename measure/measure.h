// SPDX-License-Identifier: MIT
// Measurements: the temperature and light readings and the fields they add
// to the record line.
#pragma once

#include "board/board.h"
#include "measure/decode.h"

// Each takes one reading, appends its fields to the record line and returns
// 0, or returns the failed transfer's result and appends nothing.
int picdem_fs_usb_readtemp(usb_dev_handle* d);
int picdem_fs_usb_readlight(usb_dev_handle* d);
