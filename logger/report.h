// What every subsystem may report: the fatal-error exit and the date text.
#pragma once

// Writes "Fatal error> why" to standard error and exits with status 17.
[[noreturn]] void bad(const char* why);

// Writes before, the current local date and time and a newline to standard
// output, in one write.
void print_date_text(const char* before);
