// SPDX-License-Identifier: MIT
#include "tests/e2e/board_log.h"

#include <algorithm>

namespace e2e {

std::string commands_sent(const sim::Board& board) {
    std::string sent;
    for (const sim::Exchange& exchange : board.exchanges()) {
        // Exchanges whose command is zero add no letter.
        if (exchange.command != 0) {
            sent += static_cast<char>(exchange.command);
        }
    }
    return sent;
}

int cycles_begun(const sim::Board& board) {
    // Each 'T' begins a cycle, so "TLTTL" gives 3.
    return static_cast<int>(std::ranges::count(commands_sent(board), 'T'));
}

} // namespace e2e
