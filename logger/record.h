// SPDX-License-Identifier: MIT
// The record line: one shared buffer that main and the two readings fill in
// a fixed order, and its printing.
#pragma once

#include <ctime>

// The record line under construction; every cycle empties and refills it.
extern char outstring[256];

void record_clear();
void record_append_timestamp(const std::tm& local);
void record_append_temperature(int whole_degrees, int tenths);
void record_append_light(int value, bool saturated);
void record_print();
