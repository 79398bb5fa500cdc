// SPDX-License-Identifier: MIT
// What the emulated board's exchange log says about the logger's commands.
#pragma once

#include "sim/board_sim.h"

#include <string>

namespace e2e {

// The commands the board was sent, in order, a letter each: "TLTTL".
std::string commands_sent(const sim::Board& board);

// The sampling cycles begun: each begins with a temperature command.
int cycles_begun(const sim::Board& board);

} // namespace e2e
