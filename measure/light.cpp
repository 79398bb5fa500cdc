// SPDX-License-Identifier: MIT
#include "logger/record.h"
#include "measure/measure.h"

#include <array>

// The range byte scales the raw count; a range outside 1..5 still appends -1, flagged by the raw
// count's saturation test.
int picdem_fs_usb_readlight(usb_dev_handle* d) {
    std::array<byte, reqLen> answer;
    if (exchange_usb(d, command_light, reply_length_light, answer.data()) != 0) {
        return ierr;
    }
    const int licht_messwert = decode_light(answer[0], answer[1], answer[2]);
    record_append_light(licht_messwert, light_saturated(answer[0], answer[1]));
    return 0;
}
