// SPDX-License-Identifier: MIT
// What the tests of the chart's safety share: logs, checks of a chart, and
// the working folder, environment and file systems that they run in.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A log of count records, one a second.
std::string records(int count);

// Whether a file holds a PNG image up to its end chunk.
bool complete_png(const std::string& content);

// Writes an executable shell script.
void write_script(const std::string& path, const std::string& text);

// Starts a program in this process's environment, with standard input from
// /dev/null, standard output and error into the files named, and the default
// action for every signal.
pid_t start_program(const std::vector<std::string>& argv, const std::string& out,
                    const std::string& err);

// The status of a started program as waitpid gives it.
int wait_status(pid_t pid);

// Sets environment variables for this process and the programs that it runs,
// and restores them at the end of its scope.
class EnvironmentChange {
  public:
    explicit EnvironmentChange(const std::vector<std::pair<std::string, std::string>>& variables);
    ~EnvironmentChange();
    EnvironmentChange(const EnvironmentChange&) = delete;
    EnvironmentChange& operator=(const EnvironmentChange&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

// Works in a folder until the end of its scope.
class WorkingFolder {
  public:
    explicit WorkingFolder(const std::string& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    std::string before_;
};

// A tmpfs of a size such as "32k" mounted on a folder until the end of its
// scope; mounting takes root.
class SmallDisk {
  public:
    SmallDisk(const std::string& folder, const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool mounted() const {
        return mounted_;
    }

  private:
    std::string folder_;
    bool mounted_ = false;
};
