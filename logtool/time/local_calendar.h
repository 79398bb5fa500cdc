// SPDX-License-Identifier: MIT
// The calendar of the environment's zone: the instants at which its clock
// changes, the instant at which a local day begins, and the zone's name.
#pragma once

#include "logtool/time/local_time.h"

#include <cstdint>
#include <string>
#include <vector>

// The instants in (from, to] at which the local offset changes: a zone
// changes it at most once in two days, so a look every 6 hours finds each
// change, which a search then places to the second.
std::vector<std::int64_t> offset_changes(std::int64_t from, std::int64_t to);

// The instant of the local midnight that begins a day (since 1970-01-01),
// or where the zone skips midnight, the moment after the skipped time.
std::int64_t start_of_local_day(std::int64_t day);

// "CET (UTC+01:00)", or "UTC+03:00" where the zone's abbreviation is a number.
std::string zone_text(const LocalTime& time);
