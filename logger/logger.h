// Logger control: the record line, the fatal-error exit, the date text and
// the sampling interval argument.
#pragma once

#include <ctime>

// The record line under construction; every cycle empties and refills it.
extern char outstring[256];

void record_clear();
void record_append_timestamp(const std::tm& local);
void record_append_temperature(int whole_degrees, int tenths);
void record_append_light(int value, bool saturated);
void record_print();

// Writes "Fatal error> why" to standard error and exits with status 17.
[[noreturn]] void bad(const char* why);

// Writes before, the current local date and time and a newline to standard
// output, in one write.
void print_date_text(const char* before);

// The sampling interval in seconds given by the first argument, at least 1.
int parse_interval(const char* arg);
