// SPDX-License-Identifier: MIT
// The metrics of a log in the text format that node_exporter's textfile
// collector reads, each with its HELP and TYPE lines and labelled host="…".
#pragma once

#include "logtool/reading/log_entry.h"

#include <string>
#include <string_view>

// The gauges of a record: picdem_temperature_celsius, picdem_light (left
// out while the light range is unknown, so that a graph shows a gap rather
// than a made-up value), picdem_light_saturated (0 or 1) and
// picdem_last_record_timestamp_seconds.
std::string prom_record_gauges(const LogEntry& record, const std::string& host);

// picdem_records_total and picdem_reconnections_total as of the item.
std::string prom_counters(const LogEntry& item, const std::string& host);

// The record gauges of an earlier file, HELP and TYPE lines included: what a
// restarted follower shows until its first record.
std::string prom_record_gauges_of(std::string_view text);
