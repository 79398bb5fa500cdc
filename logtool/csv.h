// Records as rows of RFC 4180 CSV, each line ended by CR LF.
#pragma once

#include "local_time.h"
#include "log_line.h"

#include <string>

// "time,temperature_c,light,saturated" and the line end.
std::string csv_header();

// "2013-12-14T09:05:07+01:00,23.5,1200,false" and the line end.
std::string csv_row(const Record& record, const Instant& time);
