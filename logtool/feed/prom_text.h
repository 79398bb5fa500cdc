// The metrics of a log in the text format that node_exporter's textfile
// collector reads.
#pragma once

#include "logtool/local_time.h"
#include "logtool/log_line.h"

#include <cstdint>
#include <optional>
#include <string>

struct PromLatest {
    Record record;
    Instant time;
};

struct PromState {
    std::string host;
    std::optional<PromLatest> latest; // none before the first record
    std::int64_t records_total;
    std::int64_t reconnections_total;
};

// Every metric with its HELP and TYPE lines, labelled host="…". The gauges of
// the latest record are left out before the first one, and picdem_light also
// while the light range is unknown, so that a graph shows a gap there rather
// than a made-up value.
std::string prom_text(const PromState& state);
