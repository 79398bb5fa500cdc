// Reading a log from a file or standard input: its records in order with
// their instants, and a message on standard error for every skipped line.
#pragma once

#include "local_time.h"
#include "log_line.h"

#include <functional>
#include <optional>
#include <string>

struct LogEntry {
    Record record;
    Instant time;
    bool after_comment; // comment lines stand between this record and the one before
};

struct LogSummary {
    long lines;
    long records;
    long skipped;
};

// The input's name in messages: the path, or "standard input" for "" and "-".
std::string input_name(const std::string& path);

// Reads the whole input and hands each record to on_record. Gives nothing,
// after a message, when the input cannot be read.
std::optional<LogSummary> read_log(const std::string& path,
                                   const std::function<void(const LogEntry&)>& on_record);
