#include "measure.h"

#include "logger/logger.h"

#include <array>

namespace {

constexpr int saturation_limit = 32000;

// Factor of each range byte; range 1 does not continue the halving series.
constexpr std::array<int, 6> range_factor = {0, 120, 8, 4, 2, 1};

int raw_count(byte low, byte high) {
    return low + 256 * high;
}

} // namespace

int decode_light(byte low, byte high, byte range) {
    const int licht_rohwert = raw_count(low, high);
    const int mess_bereich = range;
    if (mess_bereich < 1 || mess_bereich > 5) {
        return -1;
    }
    return licht_rohwert * range_factor.at(mess_bereich);
}

bool light_saturated(byte low, byte high) {
    return raw_count(low, high) >= saturation_limit;
}

int picdem_fs_usb_readlight(usb_dev_handle* d) {
    std::array<byte, reqLen> answer;
    if (exchange_usb(d, command_light, reply_length_light, answer.data()) != 0) {
        return ierr;
    }
    const int licht_messwert = decode_light(answer[0], answer[1], answer[2]);
    record_append_light(licht_messwert, light_saturated(answer[0], answer[1]));
    return 0;
}
