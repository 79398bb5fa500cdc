#include "measure.h"

#include "logger/logger.h"

#include <array>

int decode_temperature(byte low, byte high) {
    const int rawval = low + 256 * high;
    // The upper 13 bits count 0.0625 degrees; both divisions cut the fraction.
    const int umr = rawval / 8;
    return umr * 625 / 1000;
}

int picdem_fs_usb_readtemp(usb_dev_handle* d) {
    std::array<byte, reqLen> answer;
    if (exchange_usb(d, command_temperature, reply_length_temperature, answer.data()) != 0) {
        return ierr;
    }
    const int umr = decode_temperature(answer[0], answer[1]);
    record_append_temperature(umr / 10, umr % 10);
    return 0;
}
