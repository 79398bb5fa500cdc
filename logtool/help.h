// SPDX-License-Identifier: MIT
// picdem-log's help and usage, made from the table of commands.
#pragma once

#include "logtool/mode_table.h"

#include <string>
#include <string_view>

// What --help prints: the commands, a line each.
std::string main_help();

// What COMMAND --help prints: its usage, what it does, its options, an
// example and where the man page is.
std::string command_help(const Mode& mode);

// Says on standard error what is wrong with the command line, on one line,
// then the usage of the command ("" for picdem-log itself) and where its
// help is. Gives the exit status, 2.
int usage_error(std::string_view command, const std::string& problem);
