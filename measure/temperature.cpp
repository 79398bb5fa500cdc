// SPDX-License-Identifier: MIT
#include "logger/record.h"
#include "measure/measure.h"

#include <array>

int picdem_fs_usb_readtemp(usb_dev_handle* d) {
    std::array<byte, reqLen> answer;
    if (exchange_usb(d, command_temperature, reply_length_temperature, answer.data()) != 0) {
        return ierr;
    }
    // Tenths of a degree from the first two reply bytes, split into whole degrees and the tenth:
    // 225 gives 22 and 5.
    const int umr = decode_temperature(answer[0], answer[1]);
    record_append_temperature(umr / 10, umr % 10);
    return 0;
}
