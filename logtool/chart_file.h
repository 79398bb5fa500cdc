// Putting the chart that gnuplot drew in its private folder where the user
// asked for it.
#pragma once

#include <string>

// Replaces target with the chart file at drawn, atomically: by rename(2)
// when both are on one file system, otherwise through a copy next to target.
// False, after a message on standard error, with target untouched.
bool place_chart(const std::string& drawn, const std::string& target);
