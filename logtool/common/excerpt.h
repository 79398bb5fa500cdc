// SPDX-License-Identifier: MIT
// A line of input as a message may quote it.
#pragma once

#include <string>
#include <string_view>

// At most about 60 bytes, bytes other than printable ASCII and the degree
// sign written as \xHH.
std::string quote_excerpt(std::string_view line);
