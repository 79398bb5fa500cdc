// SPDX-License-Identifier: MIT
// Reading the logs that picdem-log is given: files and standard input, plain
// or gzip-compressed, as one series of records in time order with their
// instants, and messages on standard error about the lines passed over.
#pragma once

#include "logtool/reading/log_tail.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Reads the inputs, "-" for standard input, and hands each record to
// on_record: the inputs one after the other in the order of their first
// records, so that rotated logs come out in time order whatever order they
// are named in, and the records at the start of an input that repeat, in
// order, records read before (rotated logs can overlap) passed over. An
// input that breaks off is reported with where it broke, and what came
// before is kept. The first ten skipped lines of an input are reported
// each, the rest counted. Gives nothing, after a message and before any
// record, when an input cannot be read at all or is no log: a thousand
// lines that are neither records nor comments before its first record.
std::optional<std::vector<InputSummary>>
read_logs(const std::vector<std::string>& paths, bool raw_temperature,
          const std::function<void(const LogEntry&)>& on_record);
