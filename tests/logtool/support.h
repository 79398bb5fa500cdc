// SPDX-License-Identifier: MIT
// What the tests of picdem-log share: a fixed time zone, a folder of their
// own, and runs of the built programs.
#pragma once

#include <string>
#include <vector>

// Sets TZ for this process and the programs that it runs.
void use_time_zone(const char* zone);

// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The path of a file in the folder, which write_file fills.
    [[nodiscard]] std::string path(const std::string& name) const;
    [[nodiscard]] std::string write_file(const std::string& name, const std::string& content) const;

  private:
    std::string path_;
};

std::string read_file(const std::string& path);

struct ProgramRun {
    int status; // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with arguments, standard input from a file and, when path is
// given, PATH set to it.
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input = "/dev/null",
                       const std::string& path = "");
