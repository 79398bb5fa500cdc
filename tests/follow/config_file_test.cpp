// SPDX-License-Identifier: MIT
// What the follower takes from its configuration file: every line of it
// read whole, or the file refused with the line that makes no sense.
#include "logtool/follow/config.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The most that the follower reads of a configuration file.
constexpr std::size_t longest_config = 1 << 20;

// A configuration of size bytes whose last line is a database of that many
// letters as it takes.
std::string database_of_size(std::size_t size) {
    const std::string before = "[influxdb]\ndatabase = ";
    return before + std::string(size - before.size() - 1, 'd') + "\n";
}

struct ConfigCase {
    const char* what;
    std::string content;
    std::string problem; // with CONF for the file's path; "" when it is read
};

TEST(ConfigFile, IsReadWholeOrRefusedWithWhereItMakesNoSense) {
    const std::string too_large =
        "cannot read CONF: larger than " + std::to_string(longest_config) + " bytes";
    const std::vector<ConfigCase> cases{
        {"as large as it may be", database_of_size(longest_config), ""},
        {"a byte larger", database_of_size(longest_config + 1), too_large},
        {"the database across the limit", database_of_size(longest_config + 100), too_large},
    };
    for (const ConfigCase& c : cases) {
        const TempFolder folder;
        const std::string path = folder.write_file("follow.conf", c.content);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        FollowConfig config;
        std::string problem;
        const bool read = read_config_file(path, config, problem);
        std::string expected = c.problem;
        if (const std::size_t at = expected.find("CONF"); at != std::string::npos) {
            expected.replace(at, 4, path);
        }
        EXPECT_EQ(problem, expected) << c.what;
        EXPECT_EQ(read, expected.empty()) << c.what;
        if (read) {
            ASSERT_EQ(config.sinks.size(), 1U) << c.what;
            EXPECT_EQ("[influxdb]\ndatabase = " + config.sinks[0].values.at("database") + "\n",
                      c.content)
                << c.what;
        }
    }
}

} // namespace
