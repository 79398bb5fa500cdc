// SPDX-License-Identifier: MIT
// picdem-log's commands, in one table that the dispatch, the help and the
// check of the man page all read.
#pragma once

#include "logtool/arguments.h"

#include <span>
#include <string>
#include <string_view>

// A command's options as the parser reads them, and its function with the
// arguments bound to its struct.
struct CommandLine {
    std::span<const OptionInfo> options; // -h and --help aside
    Outcome (*run)(const Arguments& arguments);
};

struct Command {
    std::string_view name;
    std::string_view summary;     // its line in the list of commands
    std::string_view usage;       // what follows "picdem-log NAME"; lines end in '\n'
    std::string_view description; // what it does, for its help
    bool reads_logs;              // the help says how the FILEs are read
    CommandLine line;             //
    std::string_view example;     // what it does, then the command line
    std::string (*more_help)();   // after the options, or null
};

std::span<const Command> commands();

// The command of that name, or null.
const Command* find_command(std::string_view name);
