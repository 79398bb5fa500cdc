// SPDX-License-Identifier: MIT
// picdem-log follow's help: what it does, every sink with its settings, and
// where the service's settings are.
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

namespace {

TEST(FollowHelp, NamesEverySinkAndTheServicesConfigFile) {
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun run = run_program({PICDEM_LOG, "follow", "--influxdb.database=x", option});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.err, "") << option;
        for (const char* word :
             {"usage: picdem-log follow", "influxdb    url", "prometheus  file", "mqtt        host",
              "/etc/picdem-logger/follow.conf", "man picdem-log"}) {
            EXPECT_NE(run.out.find(word), std::string::npos) << option << ": " << word;
        }
    }
}

} // namespace
