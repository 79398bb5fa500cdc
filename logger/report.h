// SPDX-License-Identifier: MIT
// What every subsystem may report: the fatal-error exit and the date text,
// and the local time that both the date text and the time stamps come from.
#pragma once

#include <ctime>

// Writes "Fatal error> why" to standard error and exits with status 17.
[[noreturn]] void bad(const char* why);

// Writes before, the current local date and time and a newline to standard
// output, in one write.
void print_date_text(const char* before);

// The current time in the system's time zone as it is at this moment, so a
// run across a change of the zone follows it; false when there is no clock
// or no conversion, with local converted as far as it went.
bool local_now(std::tm* local);
