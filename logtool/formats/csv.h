// SPDX-License-Identifier: MIT
// Records as rows of RFC 4180 CSV, each line ended by CR LF.
#pragma once

#include "logtool/reading/log_line.h"
#include "logtool/time/local_time.h"

#include <cstdint>
#include <string>

// "time,temperature_c,light,saturated" and the line end.
std::string csv_header();

// The text of the time up to the minutes, for one hour of local time at one
// offset: the records of an hour share it.
struct CsvHour {
    std::int64_t local_hour = 0;
    int utc_offset = 0;
    bool valid = false;
    std::string date_and_hour; // "2013-12-14T09:"
    std::string offset;        // "+01:00"
};

// Appends "2013-12-14T09:05:07+01:00,23.5,1200,false" and the line end; an
// unknown light value (-1) is an empty field.
void append_csv_row(std::string& out, const Record& record, const Instant& time, CsvHour& hour);

std::string csv_row(const Record& record, const Instant& time);
