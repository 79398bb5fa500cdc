// SPDX-License-Identifier: MIT
// picdem-log influx and the follower's settings and state, without a server.
#include "logtool/follow/config.h"
#include "logtool/follow/state.h"
#include "logtool/formats/line_protocol.h"
#include "tests/feeds/records.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct PointCase {
    const char* what;
    LogEntry item;
    const char* line;
};

LogEntry record_item(const std::string& host, int tenths, std::int32_t light, bool saturated) {
    LogEntry item = feed_record(1796890000, tenths, light, saturated, 1, host);
    item.record.stamp = {2026, 12, 14, 9, 5, 7};
    return item;
}

TEST(LineProtocol, PointsOfRecords) {
    const PointCase cases[] = {
        {"plain", record_item("labbox", 235, 1200, false),
         "picdem,host=labbox temperature_c=23.5,light=1200i,saturated=false 1796890000\n"},
        {"below zero", record_item("labbox", -20, 0, false),
         "picdem,host=labbox temperature_c=-2.0,light=0i,saturated=false 1796890000\n"},
        {"just below zero", record_item("labbox", -1, 7, false),
         "picdem,host=labbox temperature_c=-0.1,light=7i,saturated=false 1796890000\n"},
        {"unknown range", record_item("labbox", 0, -1, false),
         "picdem,host=labbox temperature_c=0.0,saturated=false 1796890000\n"},
        {"saturated", record_item("labbox", 5119, 7864200, true),
         "picdem,host=labbox temperature_c=511.9,light=7864200i,saturated=true 1796890000\n"},
        {"host to escape", record_item("lab box,a=b", 235, 1, false),
         "picdem,host=lab\\ box\\,a\\=b temperature_c=23.5,light=1i,saturated=false 1796890000\n"},
        {"no host line", record_item("", 235, 1, false),
         "picdem temperature_c=23.5,light=1i,saturated=false 1796890000\n"},
    };
    for (const PointCase& c : cases) {
        std::string out;
        append_point(out, c.item);
        EXPECT_EQ(out, c.line) << c.what;
    }
    std::string out;
    append_point(out, feed_reconnection(record_item("labbox", 0, 0, false), 1));
    EXPECT_EQ(out, "");
}

// A compressed rotated log and the live one after it, named newest first:
// the points in time order, the record in both once, and the host line of
// the older file for the live one's records, which has none of its own.
TEST(InfluxCommand, LineProtocolOfRotatedLogsAcrossTheRepeatedHour) {
    use_time_zone("Europe/Berlin");
    const TempFolder folder;
    const std::string rotated =
        folder.write_file("temp.log.2", "# HOSTNAME: labbox\n"
                                        "25.10.2026;2:59:59;510,0;\u00b0C;-1;ok;\n"
                                        "# Sun Oct 25 02:00:00 CET 2026\n"
                                        "# closed for retry\n"
                                        "25.10.2026;2:00:09;21,5;\u00b0C;7864200;err;\n"
                                        "25.10.2026;3:00:00;21,6;\u00b0C;900;ok;\n"
                                        "25.10.2026;3:00:1\n");
    compress(rotated, folder.path("temp.log.2.gz"));
    const std::string live =
        folder.write_file("temp.log", "25.10.2026;3:00:00;21,6;\u00b0C;900;ok;\n"
                                      "25.10.2026;3:00:10;21,7;\u00b0C;901;ok;\n");
    const ProgramRun run = run_program({PICDEM_LOG, "influx", live, folder.path("temp.log.2.gz")});
    EXPECT_EQ(run.out,
              "picdem,host=labbox temperature_c=-2.0,saturated=false 1792889999\n"
              "picdem,host=labbox temperature_c=21.5,light=7864200i,saturated=true 1792890009\n"
              "picdem,host=labbox temperature_c=21.6,light=900i,saturated=false 1792893600\n"
              "picdem,host=labbox temperature_c=21.7,light=901i,saturated=false 1792893610\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("temp.log.2.gz:7: skipped"), std::string::npos) << run.err;
}

struct Refusal {
    const char* what;
    std::vector<std::string> args;
    const char* config; // written to follow.conf when given
    mode_t mode;
    const char* message;
};

TEST(FollowCommandLine, RefusesWhatMakesNoSenseAndNeverEchoesASecret) {
    const TempFolder folder;
    const std::string log = folder.write_file("temp.log", "");
    const std::string conf = folder.path("follow.conf");
    const Refusal cases[] = {
        {"no sink", {log}, nullptr, 0, "follow needs a sink"},
        {"no log", {"--influxdb.database=picdem"}, nullptr, 0, "follow needs the log"},
        {"secret on the command line",
         {"--influxdb.password=hunter2", log},
         nullptr,
         0,
         "--influxdb.password: the process list would show it"},
        {"token on the command line",
         {"--influxdb.token=hunter2", log},
         nullptr,
         0,
         "give token-file or token-env"},
        {"unknown kind", {"--carrier.pigeon=yes", log}, nullptr, 0, "no sink of kind carrier"},
        {"unknown setting",
         {"--influxdb.databse=picdem", log},
         nullptr,
         0,
         "influxdb: no such setting: databse"},
        {"no database",
         {"--influxdb.url=http://127.0.0.1:1", log},
         nullptr,
         0,
         "influxdb: no database set"},
        {"user in the address",
         {"--influxdb.url=http://me:hunter2@127.0.0.1:1", "--influxdb.database=picdem", log},
         nullptr,
         0,
         "not in the address"},
        {"bad duration",
         {"--influxdb.database=picdem", "--influxdb.batch-time=soon", log},
         nullptr,
         0,
         "not a duration"},
        {"password readable by all",
         {"--config", conf, log},
         "[influxdb]\ndatabase = picdem\nuser = me\npassword = hunter2\n",
         0644,
         "holds a password or token and anyone may read it"},
        {"password file missing",
         {"--config", conf, log},
         "[influxdb]\ndatabase = picdem\nuser = me\npassword-file = /nonexistent/influx-password\n",
         0600,
         "password-file: cannot read"},
        {"bad section",
         {"--config", conf, log},
         "[influx db x]\n",
         0600,
         "follow.conf:1: not a section"},
        {"setting outside a section",
         {"--config", conf, log},
         "database = picdem\n",
         0600,
         "follow.conf:1: no such setting before the first [sink] line"},
    };
    for (const Refusal& c : cases) {
        if (c.config != nullptr) {
            chmod(folder.write_file("follow.conf", c.config).c_str(), c.mode);
        }
        std::vector<std::string> argv{PICDEM_LOG, "follow"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramRun run = run_program(argv);
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << c.what << ": " << run.err;
    }
}

TEST(FollowConfigFile, SinksWithLabelsAndOptionsThatOverrideTheFile) {
    const TempFolder folder;
    const std::string conf =
        folder.write_file("follow.conf", "# the service's settings\n"
                                         "log = /var/log/picdem-logger/temp.log\n"
                                         "state = /var/lib/picdem-logger/follow.state\n"
                                         "from-start = yes\n"
                                         "[influxdb]\n"
                                         "  url = https://influx.example:8086  \n"
                                         "database = picdem\n"
                                         "[influxdb site2]\n"
                                         "database = = odd\n");
    FollowConfig config;
    std::string problem;
    ASSERT_TRUE(read_config_file(conf, config, problem)) << problem;
    ASSERT_TRUE(apply_sink_option("--influxdb.database=other", config, problem)) << problem;
    EXPECT_EQ(config.log, "/var/log/picdem-logger/temp.log");
    EXPECT_EQ(config.state, "/var/lib/picdem-logger/follow.state");
    EXPECT_TRUE(config.from_start);
    ASSERT_EQ(config.sinks.size(), 2U);
    EXPECT_EQ(config.sinks[0].name, "influxdb");
    EXPECT_EQ(config.sinks[0].values.at("url"), "https://influx.example:8086");
    EXPECT_EQ(config.sinks[0].values.at("database"), "other");
    EXPECT_EQ(config.sinks[1].name, "influxdb.site2");
    EXPECT_EQ(config.sinks[1].kind, "influxdb");
    EXPECT_EQ(config.sinks[1].values.at("database"), "= odd");
}

TEST(FollowState, WrittenAndReadBack) {
    const TempFolder folder;
    const std::string path = folder.path("follow.state");
    FollowState state;
    state["influxdb"] = {Position{1792890009, 0xfedcba9876543210ULL}, 12345, 6, 1, "lab box"};
    state["mqtt"] = {std::nullopt, 0, 0, 0, ""};
    std::string problem;
    ASSERT_TRUE(write_state(path, state, problem)) << problem;
    const auto read = read_state(path, problem);
    ASSERT_TRUE(read) << problem;
    ASSERT_EQ(read->size(), 2U);
    const Progress& influx = read->at("influxdb");
    ASSERT_TRUE(influx.last);
    EXPECT_EQ(*influx.last, (Position{1792890009, 0xfedcba9876543210ULL}));
    EXPECT_EQ(influx.records_total, 12345);
    EXPECT_EQ(influx.reconnections_total, 6);
    EXPECT_EQ(influx.events_after, 1);
    EXPECT_EQ(influx.host, "lab box");
    EXPECT_FALSE(read->at("mqtt").last);

    EXPECT_TRUE(read_state(folder.path("absent"), problem)->empty());
    EXPECT_FALSE(read_state(folder.write_file("broken", "influxdb 17 zz 1 2 3\n"), problem));
    EXPECT_NE(problem.find("broken:1: not a line of a state file"), std::string::npos) << problem;
}

} // namespace
