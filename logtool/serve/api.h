// SPDX-License-Identifier: MIT
// The answers of the API, as JSON text: the latest record, a stretch as a
// series, the daily summary, and the message of an error.
#pragma once

#include "logtool/serve/history.h"
#include "logtool/serve/log_files_index.h"
#include "logtool/serve/request_params.h"

#include <span>
#include <string>
#include <string_view>

struct ApiAnswer {
    unsigned status; // HTTP
    std::string body;
};

// {"error": message}
std::string error_body(std::string_view message);

// The object of /api/latest and of each record of /api/events; the caller
// holds the history's lock.
std::string latest_body(const History& history);

ApiAnswer latest_answer(const History& history);
ApiAnswer series_answer(const History& history, LogFilesIndex& files,
                        std::span<const Parameter> parameters);
ApiAnswer summary_answer(const History& history, std::span<const Parameter> parameters);
