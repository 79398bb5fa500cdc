// SPDX-License-Identifier: MIT
// picdem-log's help and usage, made from the table of commands.
#pragma once

#include "logtool/command_table.h"

#include <string>

// What --help prints: the commands, a line each.
std::string main_help();

// What COMMAND --help prints: its usage, what it does, its options, an
// example and where the man page is.
std::string command_help(const Command& command);

// What follows the message about a command line that makes no sense: the
// usage of the command (of picdem-log itself for null) and where its help
// is.
std::string usage_hint(const Command* command);
