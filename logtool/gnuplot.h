// Running gnuplot on a script and its data files.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct DataFile {
    std::string name;
    std::string content;
};

// Writes the data files and the script made for their folder into a
// temporary folder, runs gnuplot on the script (found on PATH) and removes the
// folder. False, after a message on standard error, when gnuplot could not be
// run or failed.
bool run_gnuplot(const std::vector<DataFile>& files,
                 const std::function<std::string(const std::string& folder)>& script_for);
