// SPDX-License-Identifier: MIT
// picdem-log follow into a real influxd: every value and time stamp as
// InfluxDB stores it, and every record exactly once through the faults that
// happen in a monitoring setup: the server away, the follower killed, the
// log rotated under it.
#include "tests/feeds/records.h"
#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Half an hour before clocks go back in Berlin, so that the records cover
// the hour that occurs twice.
constexpr std::int64_t before_clocks_go_back = 1792890000 - 1800;
constexpr auto arrival_limit = 60s;

const std::string start_up = "# HOSTNAME: labbox\n"
                             "# Locating Microchip(tm) PICDEM(tm) FS USB Demo Board\n"
                             "# Found USB PICDEM FS USB Demo Board as device '005'\n";
const std::string reconnection = "# Sun Oct 25 02:40:00 CET 2026\n# closed for retry\n";

class InfluxdbFollow : public ::testing::Test {
  protected:
    InfluxdbFollow() : server_(server_folder()) {
        use_time_zone("Europe/Berlin");
        server_.create_database("picdem");
    }

    [[nodiscard]] std::string server_folder() const {
        std::filesystem::create_directory(folder_.path("influxd"));
        return folder_.path("influxd");
    }

    void start_follower(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{PICDEM_LOG,
                                      "follow",
                                      "--state",
                                      folder_.path("follow.state"),
                                      "--influxdb.url=" + server_.url(),
                                      "--influxdb.database=picdem",
                                      "--influxdb.batch-time=100ms"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(log_);
        follower_.start(argv, folder_.path("follower.out"));
    }

    // Waits until the server holds as many points as records were written.
    void expect_all_arrive() {
        const std::size_t count = records_.expected().size();
        wait_until([&] { return server_.points("picdem").size() >= count; }, arrival_limit);
        expect_points_match(server_.points("picdem"), records_.expected());
    }

    static void expect_points_match(const nlohmann::json& rows,
                                    const std::vector<ExpectedPoint>& expected) {
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Columns in InfluxDB's order: time, host, light, saturated, temperature_c.
            const nlohmann::json& row = rows[i];
            SCOPED_TRACE("point " + std::to_string(i) + ": " + row.dump());
            EXPECT_EQ(row[0].get<std::int64_t>(), expected[i].utc);
            EXPECT_EQ(row[1], "labbox");
            if (expected[i].light) {
                EXPECT_EQ(row[2].get<std::int64_t>(), *expected[i].light);
            } else {
                EXPECT_TRUE(row[2].is_null());
            }
            EXPECT_EQ(row[3].get<bool>(), expected[i].saturated);
            EXPECT_DOUBLE_EQ(row[4].get<double>(), expected[i].temperature_c);
        }
    }

    // What logrotate does with copytruncate, compress and delaycompress.
    void rotate() const {
        for (int n = 9; n >= 2; --n) {
            const std::string older = log_ + "." + std::to_string(n) + ".gz";
            if (std::filesystem::exists(older)) {
                std::filesystem::rename(older, log_ + "." + std::to_string(n + 1) + ".gz");
            }
        }
        if (std::filesystem::exists(log_ + ".1")) {
            compress(log_ + ".1", log_ + ".2.gz");
            std::filesystem::remove(log_ + ".1");
        }
        std::filesystem::copy_file(log_, log_ + ".1");
        std::filesystem::resize_file(log_, 0);
    }

    // The server counts a write a moment after its points can be queried.
    [[nodiscard]] long points_written(long expected) const {
        wait_until([&] { return server_.points_written() >= expected; }, arrival_limit);
        return server_.points_written();
    }

    [[nodiscard]] std::string follower_output() const {
        return read_file(folder_.path("follower.out"));
    }

    TempFolder folder_;
    InfluxServer server_;
    std::string log_ = folder_.path("temp.log");
    RecordMaker records_{before_clocks_go_back};
    ChildProcess follower_;
};

TEST_F(InfluxdbFollow, BackfillStoresEveryValueAndTimeStampOnce) {
    append_to(log_, start_up + records_.next(150) + reconnection + start_up);
    append_to(log_,
              std::string("14.12.2026;9:05:07;23,5;\xb0") + "C;1200;ok;\n" + records_.next(150));
    start_follower({"--from-start"});
    expect_all_arrive();
    EXPECT_EQ(points_written(300), 300);
    const auto fields = server_.query("SHOW FIELD KEYS FROM picdem", "picdem");
    EXPECT_EQ(fields["results"][0]["series"][0]["values"],
              nlohmann::json::parse(
                  R"([["light","integer"],["saturated","boolean"],["temperature_c","float"]])"));
    EXPECT_EQ(follower_.stop(SIGTERM), 0);
    EXPECT_NE(follower_output().find("temp.log:159: skipped"), std::string::npos)
        << follower_output();
}

TEST_F(InfluxdbFollow, FollowsTheLogAsItGrowsAndWaitsForWholeLines) {
    append_to(log_, start_up + records_.next(5));
    start_follower();
    // Without --from-start only what comes after the start is sent; the
    // follower has started once it has written its state.
    wait_until([&] { return std::filesystem::exists(folder_.path("follow.state")); }, 30s);
    const std::vector<ExpectedPoint> before = records_.expected();
    const std::string next = records_.next(1);
    append_to(log_, next.substr(0, 12));
    std::this_thread::sleep_for(300ms);
    append_to(log_, next.substr(12) + records_.next(20));
    const std::vector<ExpectedPoint> all = records_.expected();
    wait_until([&] { return server_.points("picdem").size() >= 21; }, arrival_limit);
    expect_points_match(
        server_.points("picdem"),
        std::vector<ExpectedPoint>(all.begin() + static_cast<long>(before.size()), all.end()));
    EXPECT_EQ(follower_.stop(SIGTERM), 0);
}

TEST_F(InfluxdbFollow, ServerAwayForAWhileLosesNothing) {
    append_to(log_, start_up + records_.next(40));
    start_follower({"--from-start"});
    wait_until([&] { return server_.points("picdem").size() == 40; }, arrival_limit);
    server_.stop();
    for (int i = 0; i < 5; ++i) {
        append_to(log_, records_.next(10) + (i == 2 ? reconnection + start_up : ""));
        std::this_thread::sleep_for(400ms);
    }
    server_.start();
    append_to(log_, records_.next(10));
    expect_all_arrive();
    EXPECT_EQ(follower_.stop(SIGTERM), 0);
    const std::string output = follower_output();
    EXPECT_NE(output.find("trying again until it works"), std::string::npos) << output;
    EXPECT_NE(output.find("influxdb: delivering again"), std::string::npos) << output;
}

TEST_F(InfluxdbFollow, RestartedFollowerResumesWhereItStopped) {
    append_to(log_, start_up + records_.next(60));
    start_follower({"--from-start"});
    wait_until([&] { return server_.points("picdem").size() == 60; }, arrival_limit);
    // Killed, it may send again what it sent in its last second: InfluxDB
    // keeps one point per series and second, so nothing counts twice.
    follower_.stop(SIGKILL);
    append_to(log_, records_.next(30));
    start_follower({"--from-start"});
    expect_all_arrive();
    // Stopped cleanly, it sends nothing again.
    EXPECT_EQ(follower_.stop(SIGTERM), 0);
    const long written = server_.points_written();
    append_to(log_, records_.next(30));
    start_follower({"--from-start"});
    expect_all_arrive();
    EXPECT_EQ(follower_.stop(SIGTERM), 0);
    EXPECT_EQ(points_written(written + 30), written + 30);
}

TEST_F(InfluxdbFollow, CopytruncateRotationLosesNothingAndSendsNothingTwice) {
    append_to(log_, start_up + records_.next(30));
    start_follower({"--from-start"});
    wait_until([&] { return server_.points("picdem").size() == 30; }, arrival_limit);
    // Held while records come and the log is copied and truncated, so that
    // the copy holds records not yet forwarded.
    kill(follower_.pid(), SIGSTOP);
    append_to(log_, records_.next(25));
    rotate();
    append_to(log_, records_.next(5));
    kill(follower_.pid(), SIGCONT);
    append_to(log_, records_.next(5));
    expect_all_arrive();
    EXPECT_EQ(points_written(65), 65);

    // Stopped, and rotated twice before it comes back: the last record it
    // sent is in a compressed copy by then.
    EXPECT_EQ(follower_.stop(SIGTERM), 0);
    append_to(log_, records_.next(10));
    rotate();
    append_to(log_, start_up + records_.next(10));
    rotate();
    append_to(log_, records_.next(10));
    start_follower();
    expect_all_arrive();
    EXPECT_EQ(follower_.stop(SIGTERM), 0);
    EXPECT_EQ(points_written(95), 95);
}

struct Credentials {
    const char* what;
    const char* settings; // of the [influxdb] section
    int status;           // of a follower that stops by itself; 0 for one that delivers
    const char* message;
};

TEST(InfluxdbRefusal, RejectedCredentialsOrDatabaseStopTheFollowerWithAClearMessage) {
    use_time_zone("Europe/Berlin");
    const TempFolder folder;
    std::filesystem::create_directory(folder.path("influxd"));
    const InfluxServer server(folder.path("influxd"), true);
    server.create_database("picdem");
    RecordMaker records(before_clocks_go_back);
    const std::string log = folder.write_file("temp.log", start_up + records.next(20));
    chmod(folder.write_file("password", "secret\n").c_str(), 0600);
    const Credentials cases[] = {
        {"wrong password", "user = picdem\npassword = hunter2\ndatabase = picdem\n", 3,
         "answered 401"},
        {"no such database", "user = picdem\npassword-file = PASSWORD\ndatabase = nosuch\n", 3,
         "answered 404"},
        {"right password from a file",
         "user = picdem\npassword-file = PASSWORD\ndatabase = picdem\n", 0, ""},
    };
    for (const Credentials& c : cases) {
        std::string settings = c.settings;
        if (const std::size_t at = settings.find("PASSWORD"); at != std::string::npos) {
            settings.replace(at, 8, folder.path("password"));
        }
        const std::string conf = folder.write_file(
            "follow.conf", "from-start = yes\n[influxdb]\nurl = " + server.url() + "\n" + settings);
        chmod(conf.c_str(), 0600);
        const std::string output = folder.path(std::string(c.what) + ".out");
        ChildProcess follower;
        follower.start({PICDEM_LOG, "follow", "--config", conf, "--state",
                        folder.path(std::string(c.what) + ".state"), log},
                       output);
        if (c.status == 0) {
            wait_until([&] { return server.points("picdem").size() == 20; }, arrival_limit);
            EXPECT_EQ(server.points("picdem").size(), 20U) << c.what;
            EXPECT_EQ(follower.stop(SIGTERM), 0) << c.what << ": " << read_file(output);
        } else {
            EXPECT_EQ(follower.wait_for_exit(arrival_limit), c.status) << c.what;
        }
        const std::string said = read_file(output);
        EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(said.find("hunter2"), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(said.find("secret"), std::string::npos) << c.what << ": " << said;
    }
}

} // namespace
