// SPDX-License-Identifier: MIT
// picdem-log's commands that feed a log to other systems: "follow",
// "influx", "json" and "serve". Each takes its parsed command line and gives the exit
// status.
#pragma once

#include "logtool/arguments.h"

int follow_command(const Arguments& arguments);
int influx_command(const Arguments& arguments);
int json_command(const Arguments& arguments);
int serve_command(const Arguments& arguments);
