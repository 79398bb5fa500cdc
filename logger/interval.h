// SPDX-License-Identifier: MIT
// The logger's one command-line argument.
#pragma once

// The sampling interval in seconds given by the first argument, at least 1.
int parse_interval(const char* arg);
