// SPDX-License-Identifier: MIT
// Running gnuplot on a script and its data files.
#pragma once

#include <string>
#include <vector>

struct DataFile {
    std::string name;
    std::string content;
};

// Writes the data files and the script into a private temporary folder, runs
// gnuplot (found on PATH) there, moves the chart file that the script draws
// into output and removes the folder. The script names its files only by
// their names in that folder. False, after a message on standard error, when
// gnuplot could not be run or failed or the chart could not be moved.
bool run_gnuplot(const std::vector<DataFile>& files, const std::string& script,
                 const std::string& chart, const std::string& output);
