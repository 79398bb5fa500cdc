// SPDX-License-Identifier: MIT
// Putting the chart that gnuplot drew in its private folder where the user
// asked for it.
#pragma once

#include "logtool/chart/chart.h"

#include <string>

// Whether the file at path is a whole chart: a PNG image up to its end chunk,
// or an SVG drawing up to its closing tag. gnuplot leaves a chart cut short
// when the disk is full, and may still succeed. False after a message on
// standard error.
bool chart_complete(const std::string& path, ChartFormat format);

// Replaces target with the chart file at drawn, atomically: by rename(2)
// when both are on one file system, otherwise through a copy next to target.
// A symbolic link at target stays, and the regular file that it points to is
// replaced; any other target that is not a regular file is refused, since a
// device or a pipe could take no more than part of the chart. False, after a
// message on standard error, with target untouched.
bool place_chart(const std::string& drawn, const std::string& target);
