// SPDX-License-Identifier: MIT
// picdem-log's commands, in one table that the dispatch, the help and the
// check of the man page all read.
#pragma once

#include "logtool/arguments.h"

#include <span>
#include <string>
#include <string_view>

struct Mode {
    std::string_view name;
    std::string_view summary;        // its line in the list of commands
    std::string_view usage;          // what follows "picdem-log NAME"; lines end in '\n'
    std::string_view description;    // what it does, for its help
    bool reads_logs;                 // the help says how the FILEs are read
    std::span<const Option> options; // -h and --help aside
    std::string_view example;        // what it does, then the command line
    int (*run)(const Arguments& arguments);
    std::string (*more_help)(); // after the options, or null
};

std::span<const Mode> modes();

// The command of that name, or null.
const Mode* find_mode(std::string_view name);
