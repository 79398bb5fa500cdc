// SPDX-License-Identifier: MIT
// What picdem-log follow says about a wrong configuration file: the file and
// the line, also for a setting that only the sink's maker knows is wrong.
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// One wrong configuration and the message expected after the file name and a colon: the line
// number, then the text.
struct WrongFile {
    std::string content;
    std::string said; // after "picdem-log follow: CONF:"
};

TEST(ConfigErrors, NameTheFileAndTheLine) {
    const TempFolder folder;
    const std::string log = folder.write_file("temp.log", "");
    const std::string conf = folder.path("follow.conf");
    const std::vector<WrongFile> files = {
        {"[influx db x]\n", "1: not a section such as [influxdb] or [influxdb LABEL]"},
        {"# the service\ndatabase = picdem\n",
         "2: no such setting before the first [sink] line: database"},
        {"[influxdb]\nnot a line\n", "2: not a line KEY = VALUE"},
        {"[influxdb]\nurl = http://127.0.0.1:1\ndatabse = picdem\n",
         "3: influxdb: no such setting: databse; did you mean database?"},
        {"[influxdb]\ndatabase = picdem\nuser = me\npasword-file = /etc/secret\n",
         "4: influxdb: no such setting: pasword-file; did you mean password-file?"},
        {"[mqtt]\nclientid = lab\n", "2: mqtt: no such setting: clientid; did you mean client-id?"},
        {"[influxdb]\ndatabase = picdem\n\n[prometheus lab]\nfile = /x.prom\nurl = x\n",
         "6: prometheus.lab: no such setting: url"},
        {"[influxdb]\ndatabase = picdem\nbatch-time = soon\n",
         "3: influxdb.batch-time: not a duration such as 500ms, 2s or 1m: soon"},
        {"[mqtt]\nport = none\n", "2: mqtt.port: not a whole number: none"},
        {"[influxdb]\nuser = me\n", "1: influxdb: no database set"},
        {"log = x\n[carrier]\nspeed = 1\n",
         "2: no sink of kind carrier; there are influxdb, prometheus, mqtt"},
    };
    for (const WrongFile& file : files) {
        // Each case rewrites the same path, so conf names every one, and the mode is set to 0600
        // before the run.
        chmod(folder.write_file("follow.conf", file.content).c_str(), 0600);
        const ProgramRun run = run_program({PICDEM_LOG, "follow", "--config", conf, log});
        EXPECT_EQ(run.err, "picdem-log follow: " + conf + ":" + file.said + "\n") << file.content;
        EXPECT_EQ(run.status, 2) << file.content;
    }
}

TEST(ConfigErrors, ASettingFromTheCommandLineHasNoLine) {
    const TempFolder folder;
    const std::string log = folder.write_file("temp.log", "");
    const std::string conf = folder.write_file("follow.conf", "[influxdb]\ndatabse = picdem\n");
    chmod(conf.c_str(), 0600);
    // This repeats the misspelling of the file's second line on the command line; the expected
    // message carries neither the file name nor a line number.
    const ProgramRun run =
        run_program({PICDEM_LOG, "follow", "--config", conf, "--influxdb.databse=x", log});
    EXPECT_EQ(run.err,
              "picdem-log follow: influxdb: no such setting: databse; did you mean database?\n");
    EXPECT_EQ(run.status, 2);
}

// The service's file ships with every sink commented out: the message says
// where to fill one in.
TEST(ConfigErrors, AFileWithoutASinkIsNamed) {
    const TempFolder folder;
    // Section lines behind # do not count as sinks. No log is given on the command line, since the
    // file sets one, and only the first line of stderr is compared.
    const std::string conf = folder.write_file(
        "follow.conf", "log = " + folder.path("temp.log") + "\n#[influxdb]\n#database = picdem\n");
    chmod(conf.c_str(), 0600);
    const ProgramRun run = run_program({PICDEM_LOG, "follow", "--config", conf});
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "picdem-log follow: follow needs a sink: " + conf +
                  " has no [influxdb], [prometheus] or [mqtt] section in use; fill one in there");
    EXPECT_EQ(run.status, 2);
}

} // namespace
