// SPDX-License-Identifier: MIT
// Records as points of InfluxDB's line protocol, with seconds as precision:
// picdem,host=labbox temperature_c=23.5,light=1200i,saturated=false 1765703107
#pragma once

#include "logtool/reading/log_entry.h"

#include <string>

// Appends the item's point and its line end; nothing for a reconnection.
void append_point(std::string& out, const LogEntry& item);
