// SPDX-License-Identifier: MIT
// What the commands that read logs (csv, plot, summary, influx, json)
// share: their inputs, the reading of them record by record onto standard
// output, and the exit status that what the reading found makes.
#pragma once

#include "logtool/reading/log_reader.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// --raw-temperature's help, one for csv, plot and summary.
inline constexpr std::string_view raw_temperature_help = "temperatures as logged, none below zero";

// The operands, or standard input when there are none.
std::vector<std::string> inputs_of(const std::vector<std::string>& operands);

// Reads the inputs as every command does and writes head, then what append
// makes of each record, to standard output a megabyte at a time; gives the
// exit status. When there is a head and no record follows it, says so.
int stream_records(const std::vector<std::string>& inputs, bool raw_temperature, std::string head,
                   const std::function<void(std::string& out, const LogEntry& entry)>& append);

long records_in(const std::vector<InputSummary>& inputs);

// The one input's name, or "the inputs".
std::string inputs_name(const std::vector<InputSummary>& inputs);

// What the summaries of the inputs make of the exit status, after a message
// for each input with lines skipped.
int status_after(const std::vector<InputSummary>& inputs);

// False when standard output did not take all of text.
bool write_out(const std::string& text);

// The exit status once the last of standard output is written: status, or
// after a message the failure to write when written is false or the last
// of it could not be written.
int finish_output(bool written, int status);
