// SPDX-License-Identifier: MIT
// The follower's configuration and secrets: checked on the file opened,
// never echoed, and never sent in clear text without a word.
#include "logtool/follow/config.h"
#include "logtool/sinks/settings.h"
#include "logtool/sinks/sinks.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCase {
    const char* what;
    mode_t mode;
    uid_t owner; // 0 for root, else another user's id
    bool accepted;
};

// Whoever may write the configuration may point the follower anywhere; who
// may read a password, knows it.
TEST(SettingsSafety, AConfigurationOthersMayWriteOrReadWithASecretIsRefused) {
    const std::vector<FileCase> cases{
        {"mode 0600", 0600, 0, true},
        {"mode 0640: a group may read it", 0640, 0, true},
        {"mode 0620: a group may write it", 0620, 0, false},
        {"mode 0602: anyone may write it", 0602, 0, false},
        {"mode 0604 with a password", 0604, 0, false},
        {"another user's", 0600, 65534, false},
    };
    for (const FileCase& c : cases) {
        const TempFolder folder;
        const std::string path = folder.write_file(
            "follow.conf", "log = /var/log/x.log\n[influxdb]\ndatabase = d\npassword = p\n");
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(geteuid(), 0U) << "the test changes a file's owner";
            ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        }
        FollowConfig config;
        std::string problem;
        EXPECT_EQ(read_config_file(path, config, problem), c.accepted) << c.what << ": " << problem;
        EXPECT_EQ(problem.empty(), c.accepted) << c.what << ": " << problem;
    }
    // Without a secret, others may read it.
    const TempFolder folder;
    const std::string path = folder.write_file("follow.conf", "[influxdb]\ndatabase = d\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    FollowConfig config;
    std::string problem;
    EXPECT_TRUE(read_config_file(path, config, problem)) << problem;
}

TEST(SettingsSafety, ASecretFileIsCheckedAndItsLineEndLeftOut) {
    const std::vector<FileCase> cases{
        {"mode 0600", 0600, 0, true},
        {"mode 0644: anyone may read it", 0644, 0, false},
        {"mode 0620: a group may write it", 0620, 0, false},
        {"another user's", 0600, 65534, false},
    };
    for (const FileCase& c : cases) {
        const TempFolder folder;
        const std::string path = folder.write_file("secret", "right-horse\r\nsecond line\n");
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        }
        const SinkSettings settings{"influxdb", "influxdb", {{"password-file", path}}};
        constexpr std::array password{SettingInfo{"password", SettingType::secret, "", ""}};
        std::string problem;
        const auto values = checked_settings(settings, password, problem);
        EXPECT_EQ(values.has_value(), c.accepted) << c.what << ": " << problem;
        if (values) {
            EXPECT_EQ(std::get<std::string>(values->at(0)), "right-horse") << c.what;
        }
    }
}

TEST(SettingsSafety, AnAddressIsEchoedWithoutItsCredentials) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ftp://user:hunter2@example.net/x", "ftp://\u2026@example.net/x"},
        {"user:hunter2@example.net", "\u2026@example.net"},
        {"http://example.net/a@b", "http://example.net/a@b"},
        {"http://example.net", "http://example.net"},
    };
    for (const auto& [address, shown] : cases) {
        EXPECT_EQ(without_credentials(address), shown) << address;
    }
    const SinkSettings settings{
        "influxdb", "influxdb", {{"url", "ftp://user:hunter2@example.net"}, {"database", "d"}}};
    std::string problem;
    EXPECT_EQ(sink_maker("influxdb")(settings, problem), nullptr);
    EXPECT_EQ(problem.find("hunter2"), std::string::npos) << problem;
}

// A host is this machine when every address its name resolves to is a
// loopback address, whatever the name looks like.
TEST(SettingsSafety, ALoopbackHostIsOneThatResolvesToLoopbackAddressesOnly) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"127.0.0.1", true},
        {"127.3.2.1", true},
        {"::1", true},
        {"[::1]", true},
        {"::ffff:127.0.0.1", true},
        {"localhost", true},
        {"127.example.net", false},
        {"127.0.0.1.example.net", false},
        {"localhost.example.net", false},
        {"192.0.2.7", false},
        {"[2001:db8::1]", false},
        {"::ffff:192.0.2.7", false},
        {"", false},
    };
    for (const auto& [host, loopback] : cases) {
        EXPECT_EQ(is_loopback(host), loopback) << host;
    }
}

// Once, when the sink is made: a secret that would cross the network
// unencrypted. A server on this host, or TLS, says nothing.
TEST(SettingsSafety, ClearTextCredentialsToAnotherHostAreWarnedOfOnce) {
    const TempFolder folder;
    const std::string secret = folder.write_file("secret", "p\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    struct Case {
        const char* what;
        SinkSettings settings;
        bool warned;
    };
    const std::vector<Case> cases{
        {"InfluxDB over http to another host",
         {"influxdb",
          "influxdb",
          {{"url", "http://192.0.2.7:8086"},
           {"database", "d"},
           {"user", "u"},
           {"password-file", secret}}},
         true},
        {"InfluxDB over http with a token",
         {"influxdb",
          "influxdb",
          {{"url", "http://[2001:db8::1]:8086"}, {"database", "d"}, {"token-file", secret}}},
         true},
        {"InfluxDB over http on this host",
         {"influxdb",
          "influxdb",
          {{"url", "http://127.0.0.1:8086"},
           {"database", "d"},
           {"user", "u"},
           {"password-file", secret}}},
         false},
        {"InfluxDB over https",
         {"influxdb",
          "influxdb",
          {{"url", "https://192.0.2.7:8086"},
           {"database", "d"},
           {"user", "u"},
           {"password-file", secret}}},
         false},
        {"MQTT without TLS to another host",
         {"mqtt",
          "mqtt",
          {{"host", "broker.example.net"}, {"user", "u"}, {"password-file", secret}}},
         true},
        {"MQTT with TLS",
         {"mqtt",
          "mqtt",
          {{"host", "broker.example.net"},
           {"ca-file", "/etc/ssl/certs/ca-certificates.crt"},
           {"user", "u"},
           {"password-file", secret}}},
         false},
        {"MQTT to this host",
         {"mqtt", "mqtt", {{"host", "localhost"}, {"user", "u"}, {"password-file", secret}}},
         false},
        {"MQTT to a name that begins as a loopback address",
         {"mqtt", "mqtt", {{"host", "127.example.net"}, {"user", "u"}, {"password-file", secret}}},
         true},
        {"InfluxDB over http to a name that begins as a loopback address",
         {"influxdb",
          "influxdb",
          {{"url", "http://127.0.0.1.example.net:8086"},
           {"database", "d"},
           {"token-file", secret}}},
         true},
    };
    for (const Case& c : cases) {
        std::string problem;
        testing::internal::CaptureStderr();
        const auto sink = sink_maker(c.settings.kind)(c.settings, problem);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(sink, nullptr) << c.what << ": " << problem;
        EXPECT_EQ(said.find("in clear text") != std::string::npos, c.warned)
            << c.what << ": " << said;
        EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << c.what;
    }
}

} // namespace
