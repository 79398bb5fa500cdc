// SPDX-License-Identifier: MIT
// The one check of the settings that every sink declares: unknown keys, the
// types, the defaults, and the struct that the sink's maker receives.
#include "logtool/sinks/settings.h"
#include "logtool/sinks/sinks.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using std::chrono::milliseconds;

constexpr std::array<SettingInfo, 6> declared{{
    {"name", SettingType::text, "lab", ""},
    {"count", SettingType::number, "5", ""},
    {"wait", SettingType::duration, "500ms", ""},
    {"address", SettingType::url, "http://127.0.0.1:8086", ""},
    {"secret", SettingType::secret, "", ""},
    {"file", SettingType::path, "", ""},
}};

struct Given {
    const char* what;
    std::map<std::string, std::string, std::less<>> values;
    std::vector<SettingValue> checked; // when accepted
    std::string problem;               // else
};

TEST(SinkSettings, AreCheckedByTypeAndFilledWithTheirDefaults) {
    ASSERT_EQ(setenv("PICDEM_TEST_SECRET", "from-env", 1), 0);
    ASSERT_EQ(unsetenv("PICDEM_TEST_UNSET"), 0);
    const std::vector<SettingValue> defaults{"lab", 5L, milliseconds{500}, "http://127.0.0.1:8086",
                                             "",    ""};
    const std::vector<Given> cases{
        {"nothing given", {}, defaults, ""},
        {"each given",
         {{"name", "hall"},
          {"count", "12"},
          {"wait", "2s"},
          {"address", "https://192.0.2.7:8086"},
          {"secret", "pw"},
          {"file", "/etc/ca.pem"}},
         {"hall", 12L, milliseconds{2000}, "https://192.0.2.7:8086", "pw", "/etc/ca.pem"},
         ""},
        {"minutes and bare milliseconds",
         {{"wait", "1m"}, {"count", "0"}},
         {"lab", 0L, milliseconds{60000}, "http://127.0.0.1:8086", "", ""},
         ""},
        {"an address's trailing slashes left out, a secret from the environment",
         {{"wait", "250"}, {"address", "http://h:8086//"}, {"secret-env", "PICDEM_TEST_SECRET"}},
         {"lab", 5L, milliseconds{250}, "http://h:8086", "from-env", ""},
         ""},
        {"a negative number", {{"count", "-1"}}, {}, "t.count: not a whole number: -1"},
        {"an empty number", {{"count", ""}}, {}, "t.count: not a whole number: "},
        {"hours", {{"wait", "2h"}}, {}, "t.wait: not a duration such as 500ms, 2s or 1m: 2h"},
        {"a duration without a number",
         {{"wait", "ms"}},
         {},
         "t.wait: not a duration such as 500ms, 2s or 1m: ms"},
        {"another scheme, its password not echoed",
         {{"address", "ftp://me:hunter2@h/"}},
         {},
         "t.address: not an http:// or https:// address: ftp://\u2026@h"},
        {"an unset variable",
         {{"secret-env", "PICDEM_TEST_UNSET"}},
         {},
         "t.secret-env: the environment has no PICDEM_TEST_UNSET"},
        {"the first declared of two wrong ones",
         {{"wait", "soon"}, {"count", "many"}},
         {},
         "t.count: not a whole number: many"},
        {"a slip of the keyboard",
         {{"cuont", "3"}},
         {},
         "t: no such setting: cuont; did you mean count?"},
        {"a secret's file form misspelt",
         {{"secret-fiel", "/x"}},
         {},
         "t: no such setting: secret-fiel; did you mean secret-file?"},
        {"nothing near", {{"colour", "red"}}, {}, "t: no such setting: colour"},
        {"the -file form of what is no secret",
         {{"name-file", "/x"}},
         {},
         "t: no such setting: name-file"},
    };
    for (const Given& c : cases) {
        std::string problem;
        const auto checked = checked_settings({"test", "t", c.values}, declared, problem);
        EXPECT_EQ(problem, c.problem) << c.what;
        EXPECT_EQ(checked.has_value(), c.problem.empty()) << c.what;
        if (checked) {
            EXPECT_EQ(*checked, c.checked) << c.what;
        }
    }
}

// What a maker receives: each value in the member its setting names.
struct Received {
    std::string host;
    long port;
    milliseconds timeout;
    std::string password;
};

constexpr std::array<Setting<Received>, 4> received_settings{{
    {{"host", SettingType::text, "localhost", ""}, &Received::host},
    {{"port", SettingType::number, "1883", ""}, &Received::port},
    {{"timeout", SettingType::duration, "10s", ""}, &Received::timeout},
    {{"password", SettingType::secret, "", ""}, &Received::password},
}};

std::optional<Received> last_received;

std::unique_ptr<Sink> keep(const std::string& name, Received values, std::string& problem) {
    last_received = std::move(values);
    problem = name + ": kept";
    return nullptr;
}

constexpr SinkKind keeper = sink_kind<received_settings, keep>("keeper", "Keeper");

TEST(SinkSettings, TheMakerReceivesEachValueInItsMember) {
    std::string problem;
    last_received.reset();
    EXPECT_EQ(keeper.make({"keeper", "keeper.b", {{"port", "8883"}, {"password", "pw"}}}, problem),
              nullptr);
    EXPECT_EQ(problem, "keeper.b: kept");
    ASSERT_TRUE(last_received);
    EXPECT_EQ(last_received->host, "localhost");
    EXPECT_EQ(last_received->port, 8883);
    EXPECT_EQ(last_received->timeout, milliseconds{10000});
    EXPECT_EQ(last_received->password, "pw");

    last_received.reset();
    EXPECT_EQ(keeper.make({"keeper", "keeper", {{"timeout", "long"}}}, problem), nullptr);
    EXPECT_EQ(problem, "keeper.timeout: not a duration such as 500ms, 2s or 1m: long");
    EXPECT_FALSE(last_received) << "a maker called with settings that are not of their types";
}

// A default that is not a value of its type would be refused as though the
// user had given it.
TEST(SinkSettings, EveryDefaultOfEverySinkIsOfItsType) {
    for (const SinkKind* kind : sink_table()) {
        std::string problem;
        EXPECT_TRUE(checked_settings({std::string(kind->kind), std::string(kind->kind), {}},
                                     kind->settings, problem))
            << problem;
    }
}

// The command line refuses what a sink declares a secret, whatever the kind.
TEST(SinkSettings, TheSecretsAreTheKeysDeclaredSo) {
    const std::vector<std::pair<std::string, bool>> keys{
        {"password", true}, {"token", true}, {"password-file", false},
        {"user", false},    {"url", false},  {"file", false},
    };
    for (const auto& [key, secret] : keys) {
        EXPECT_EQ(is_secret_key(key), secret) << key;
    }
}

} // namespace
