// SPDX-License-Identifier: MIT
#include "measure/decode.h"

#include <array>

namespace {

constexpr int saturation_limit = 32000;

// Factor of each range byte; range 1 does not continue the halving series.
constexpr std::array<int, 6> range_factor = {0, 120, 8, 4, 2, 1};

int raw_count(byte low, byte high) {
    return low + 256 * high;
}

} // namespace

int decode_temperature(byte low, byte high) {
    const int rawval = raw_count(low, high);
    // The upper 13 bits count 0.0625 degrees; both divisions cut the fraction.
    const int umr = rawval / 8;
    return umr * 625 / 1000;
}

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
