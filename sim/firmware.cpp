// SPDX-License-Identifier: MIT
#include "sim/firmware.h"

#include <cmath>
#include <utility>

namespace sim {

namespace {

constexpr unsigned low_byte_mask = 0xff;
constexpr unsigned byte_bits = 8;

// About 22 degrees, by +-1.5 over some six minutes of readings; the raw word
// holds sixteenths of a degree in its upper 13 bits, 12.8 units a tenth.
constexpr double temperature_tenths = 225.0;
constexpr double temperature_swing = 15.0;
constexpr double temperature_period = 60.0;
constexpr double raw_units_per_tenth = 12.8;
// Room light in range 3, well below saturation.
constexpr double light_count = 12000.0;
constexpr double light_swing = 8000.0;
constexpr double light_period = 90.0;
constexpr unsigned char light_range = 3;

// 2880 (0x0b40) becomes {0x40, 0x0b}.
Bytes low_byte_first(unsigned word) {
    return {static_cast<unsigned char>(word & low_byte_mask),
            static_cast<unsigned char>(word >> byte_bits)};
}

// n counts temperature readings and drives light too, so light changes only with temperature
// commands; temperature spans 210..240 tenths (raw 2688..3072), light 4000..20000.
Bytes generated_reply(unsigned char command, unsigned long n) {
    const auto t = static_cast<double>(n);
    if (command == command_temperature) {
        const double tenths =
            temperature_tenths + temperature_swing * std::sin(t / temperature_period);
        return low_byte_first(static_cast<unsigned>(tenths * raw_units_per_tenth));
    }
    Bytes light = low_byte_first(
        static_cast<unsigned>(light_count + light_swing * std::sin(t / light_period)));
    light.push_back(light_range);
    return light;
}

} // namespace

void Firmware::script(const std::vector<Step>& steps) {
    // Successive calls queue their steps in order.
    script_.insert(script_.end(), steps.begin(), steps.end());
}

std::size_t Firmware::steps_left() const {
    return script_.size();
}

// A failed write leaves any pending reply as it was; any other step replaces or clears it.
Step Firmware::command(unsigned char command) {
    Step step = next_step(command);
    if (step.kind != Step::fail_write) {
        pending_reply_.reset();
        if (step.kind == Step::reply) {
            pending_reply_ = step.bytes;
        }
    }
    return step;
}

std::optional<Bytes> Firmware::take_reply() {
    // The reply is emptied as it is taken, so a second read finds none and waits.
    return std::exchange(pending_reply_, std::nullopt);
}

void Firmware::drop_reply() {
    pending_reply_.reset();
}

Step Firmware::next_step(unsigned char command) {
    // A scripted step applies to whatever command comes, known or not.
    if (!script_.empty()) {
        Step step = script_.front();
        script_.pop_front();
        return step;
    }
    // The counter advances only once the script is used up, so the first generated temperature
    // uses n = 1: 225 tenths, raw 2880.
    if (command == command_temperature) {
        ++temperature_readings_;
    }
    // Any other command is withheld, so the host's read waits.
    if (command != command_temperature && command != command_light) {
        return withhold();
    }
    return reply(generated_reply(command, temperature_readings_));
}

} // namespace sim
