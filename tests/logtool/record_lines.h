// SPDX-License-Identifier: MIT
// Record lines as the logger writes them, at instants in the test's time
// zone, for every test of picdem-log that writes a log.
#pragma once

#include <cstdint>
#include <string>

// The instant of a local time in the test's zone; in the hour that a change
// back repeats, the one that mktime picks.
std::int64_t local_seconds(int year, int month, int day, int hour = 0, int minute = 0);

// The date and time fields of a record at the instant, in the local zone,
// with the separator after them: "14.12.2026;9:05:00;".
std::string record_stamp(std::int64_t utc);

// The temperature field's tenths for a reading: the logger writes one below
// zero 512 degrees up.
int tenths_as_logged(int tenths);

// The line the logger would write at that instant, without its line end.
std::string record_line(std::int64_t utc, int logged_tenths, std::int32_t light, bool saturated);
