// SPDX-License-Identifier: MIT
// What the follower takes from its configuration file: every line of it
// read whole and each setting once, or the file refused with the lines
// that make no sense.
#include "logtool/follow/config.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The most that the follower reads of a configuration file.
constexpr std::size_t longest_config = 1 << 20;

struct ReadConfig {
    FollowConfig config;
    std::string problem; // with CONF for the file's path; "" when it was read
};

ReadConfig read_config(const std::string& content) {
    const TempFolder folder;
    const std::string path = folder.write_file("follow.conf", content);
    ReadConfig read;
    if (chmod(path.c_str(), 0600) != 0) {
        read.problem = "cannot chmod " + path;
        return read;
    }
    if (read_config_file(path, read.config, read.problem) != read.problem.empty()) {
        read.problem += " (but the file was taken)";
    }
    for (std::size_t at = read.problem.find(path); at != std::string::npos;
         at = read.problem.find(path)) {
        read.problem.replace(at, path.size(), "CONF");
    }
    return read;
}

// A configuration of size bytes whose last line is a database of as many
// letters as that takes.
std::string database_of_size(std::size_t size) {
    const std::string before = "[influxdb]\ndatabase = ";
    return before + std::string(size - before.size() - 1, 'd') + "\n";
}

struct ConfigCase {
    const char* what;
    std::string content;
    std::string problem; // "" when it is read
};

TEST(ConfigFile, IsReadWholeOrRefusedWithItsName) {
    const std::string too_large =
        "cannot read CONF: larger than " + std::to_string(longest_config) + " bytes";
    const std::vector<ConfigCase> cases{
        {"as large as it may be", database_of_size(longest_config), ""},
        {"a byte larger", database_of_size(longest_config + 1), too_large},
        {"the database across the limit", database_of_size(longest_config + 100), too_large},
    };
    for (const ConfigCase& c : cases) {
        const ReadConfig read = read_config(c.content);
        EXPECT_EQ(read.problem, c.problem) << c.what;
        if (read.problem.empty()) {
            ASSERT_EQ(read.config.sinks.size(), 1U) << c.what;
            EXPECT_EQ("[influxdb]\ndatabase = " + read.config.sinks[0].values.at("database") + "\n",
                      c.content)
                << c.what;
        }
    }
}

TEST(ConfigFile, ASettingOrSectionGivenTwiceIsRefusedWithBothLines) {
    const std::vector<ConfigCase> cases{
        {"a setting twice in a section", "[influxdb]\ndatabase = a\nurl = http://h\ndatabase = b\n",
         "CONF:4: database again in [influxdb]; line 2 sets it already"},
        {"a setting twice before the sections", "log = /a\nstate = /s\nlog = /b\n[influxdb]\n",
         "CONF:3: log again; line 1 sets it already"},
        {"a section twice",
         "[influxdb]\ndatabase = a\n[mqtt]\nhost = h\n[influxdb]\nurl = http://h\n",
         "CONF:5: [influxdb] again; line 1 begins it already"},
        {"a section with a label twice", "[influxdb backup]\ndatabase = a\n\n[influxdb  backup ]\n",
         "CONF:4: [influxdb backup] again; line 1 begins it already"},
        {"one setting in two sections",
         "[influxdb]\ndatabase = a\n[influxdb backup]\ndatabase = b\n", ""},
    };
    for (const ConfigCase& c : cases) {
        EXPECT_EQ(read_config(c.content).problem, c.problem) << c.what;
    }
}

} // namespace
