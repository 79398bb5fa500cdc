// SPDX-License-Identifier: MIT
// picdem-log's own modes on a list of logs: csv, summary and plot, and the
// record streaming that csv shares with the converters.
#pragma once

#include "logtool/arguments.h"
#include "logtool/reading/log_reader.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Reads the inputs as every mode does and writes head, then what append makes
// of each record, to standard output a megabyte at a time; gives the exit
// status. When there is a head and no record follows it, says so.
int stream_records(const std::vector<std::string>& inputs, bool raw_temperature, std::string head,
                   const std::function<void(std::string& out, const LogEntry& entry)>& append);

// The operands, or standard input when there are none.
std::vector<std::string> inputs_of(const Arguments& arguments);

// Each reads the inputs, writes its output and gives the exit status.
int csv_command(const Arguments& arguments);
int summary_command(const Arguments& arguments);
int plot_command(const Arguments& arguments);
