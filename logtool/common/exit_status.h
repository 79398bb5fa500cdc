// SPDX-License-Identifier: MIT
// How picdem-log ends. The numbers are documented, command by command, in
// the man page's EXIT STATUS, and scripts test them; since a number may
// mean one thing in one command and another in the next, each meaning has
// a name of its own.
#pragma once

namespace exit_status {

// Every command, and picdem-log without one.
inline constexpr int clean = 0;         // done as asked, also the help and the version
inline constexpr int usage = 2;         // the command line makes no sense
inline constexpr int output_failed = 2; // standard output or standard error took not all

// csv, plot, summary, influx and json.
inline constexpr int lines_skipped = 1; // each one reported, the other lines' output written
inline constexpr int unreadable = 2;    // an input that cannot be read, is no log or broke off

// plot.
inline constexpr int no_chart = 3; // no records, or gnuplot failed, or the chart not put in place

// follow and serve.
inline constexpr int stopped = 0;  // by SIGTERM, SIGINT or SIGHUP
inline constexpr int unusable = 2; // the settings, the address, the state file or the log

// follow.
inline constexpr int sink_failed = 3; // a sink refused for good

} // namespace exit_status
