// SPDX-License-Identifier: MIT
// The board's side of the contract: who it is on the bus, its endpoints, and
// what it answers to the two commands. The values are the board's own, written
// down apart from the logger's, so that a wrong one on either side shows.
#pragma once

#include "sim/script.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace sim {

constexpr unsigned vendor_id = 0x04d8;
constexpr unsigned product_id = 0x000c;
constexpr unsigned char configuration_value = 1;
constexpr unsigned char interface_number = 0;
constexpr unsigned char endpoint_out = 0x01;
constexpr unsigned char endpoint_in = 0x81;
constexpr unsigned max_packet_size = 64;

constexpr unsigned char command_temperature = 'T';
constexpr unsigned char command_light = 'L';
// The temperature reply is the raw word, low byte first; the light reply
// the raw count, low byte first, and the range byte.
constexpr std::size_t temperature_reply_length = 2;
constexpr std::size_t light_reply_length = 3;

// The fault script first; after it, plausible readings that drift slowly,
// one temperature reading more for each temperature command. A command the
// board does not know goes unanswered.
class Firmware {
  public:
    void script(const std::vector<Step>& steps);
    [[nodiscard]] std::size_t steps_left() const;

    // What becomes of a command written to endpoint_out. Its reply, if any,
    // waits for the next read of endpoint_in; a failed write changes nothing.
    Step command(unsigned char command);
    // The reply waiting for the host, taken by its read.
    std::optional<Bytes> take_reply();
    // The host's handle has gone, and any reply meant for it.
    void drop_reply();

  private:
    Step next_step(unsigned char command);

    std::deque<Step> script_;
    unsigned long temperature_readings_ = 0;
    std::optional<Bytes> pending_reply_;
};

} // namespace sim
