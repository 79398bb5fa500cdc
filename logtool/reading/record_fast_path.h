// SPDX-License-Identifier: MIT
// The common record, read in one pass over its bytes: parse_log_line's first
// try. Anything it does not take is left to the full parser, which says what
// is wrong; what it takes, it reads exactly as the full parser would.
#pragma once

#include "logtool/reading/log_line.h"

#include <string_view>

bool read_common_record(std::string_view line, Record& record);
