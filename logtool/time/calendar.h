// SPDX-License-Identifier: MIT
// Dates and clock times with no time zone: what a log's stamps and a
// calendar's days are before any zone gives them an instant.
#pragma once

// A local date and time as the logger wrote it, with no time zone.
struct WallClock {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};
