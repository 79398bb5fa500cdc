// SPDX-License-Identifier: MIT
// What the end-to-end tests build on: the logger run as a child against an
// emulated board, the golden text of its output, and the board's log.
#pragma once

#include "tests/e2e/board_log.h"
#include "tests/e2e/child.h"
#include "tests/e2e/golden.h"

#include <gtest/gtest.h>

#define EXPECT_OUTPUT(text, ...)                                                                   \
    do {                                                                                           \
        const std::vector<std::string> expected_lines_ = __VA_ARGS__;                              \
        EXPECT_TRUE(e2e::matches((text), expected_lines_))                                         \
            << e2e::describe_mismatch((text), expected_lines_);                                    \
    } while (0)
