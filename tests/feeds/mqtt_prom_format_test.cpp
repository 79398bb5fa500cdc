// SPDX-License-Identifier: MIT
// The texts the Prometheus and MQTT sinks and `picdem-log json` send,
// checked without a server.
#include "logtool/formats/prom_text.h"
#include "logtool/formats/record_json.h"
#include "logtool/sinks/mqtt_topics.h"
#include "tests/feeds/records.h"
#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// 2026-12-14T09:05:07+01:00
constexpr std::int64_t monday_morning = 1797235507;

// Each case pairs a record and a host label with the exact text prom_record_gauges must give: four
// gauge families in a fixed order, each with its HELP and TYPE lines before its one sample. Tenths
// of a degree print with one decimal, so 235 gives 23.5, -5 gives -0.5 and 3 gives 0.3; the
// timestamp is the record's UTC seconds, not local time.
TEST(PromText, RecordGaugesAndCounters) {
    struct Case {
        LogEntry item;
        std::string host;
        std::string gauges;
    };
    const std::string temperature_family = "# HELP picdem_temperature_celsius Temperature of the "
                                           "latest record in degrees Celsius.\n"
                                           "# TYPE picdem_temperature_celsius gauge\n";
    const std::string light_family = "# HELP picdem_light Light value of the latest record; "
                                     "absent while the range is unknown.\n"
                                     "# TYPE picdem_light gauge\n";
    const std::string saturated_family = "# HELP picdem_light_saturated 1 when the latest light "
                                         "reading was saturated, else 0.\n"
                                         "# TYPE picdem_light_saturated gauge\n";
    const std::string time_family = "# HELP picdem_last_record_timestamp_seconds Time of the "
                                    "latest record in seconds since the Unix epoch.\n"
                                    "# TYPE picdem_last_record_timestamp_seconds gauge\n";
    const std::vector<Case> cases{
        {feed_record(monday_morning, 235, 1200, false, 1), "labbox",
         temperature_family + "picdem_temperature_celsius{host=\"labbox\"} 23.5\n" + light_family +
             "picdem_light{host=\"labbox\"} 1200\n" + saturated_family +
             "picdem_light_saturated{host=\"labbox\"} 0\n" + time_family +
             "picdem_last_record_timestamp_seconds{host=\"labbox\"} 1797235507\n"},
        // An unknown range leaves picdem_light out; below zero keeps its sign.
        {feed_record(monday_morning, -5, -1, true, 1), "labbox",
         temperature_family + "picdem_temperature_celsius{host=\"labbox\"} -0.5\n" +
             saturated_family + "picdem_light_saturated{host=\"labbox\"} 1\n" + time_family +
             "picdem_last_record_timestamp_seconds{host=\"labbox\"} 1797235507\n"},
        {feed_record(monday_morning, 3, 0, false, 1), "a\"b\\c\nd",
         temperature_family + "picdem_temperature_celsius{host=\"a\\\"b\\\\c\\nd\"} 0.3\n" +
             light_family + "picdem_light{host=\"a\\\"b\\\\c\\nd\"} 0\n" + saturated_family +
             "picdem_light_saturated{host=\"a\\\"b\\\\c\\nd\"} 0\n" + time_family +
             "picdem_last_record_timestamp_seconds{host=\"a\\\"b\\\\c\\nd\"} 1797235507\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prom_record_gauges(c.item, c.host), c.gauges);
        // A file of these gauges and the counters gives back the gauges.
        const LogEntry counted = feed_reconnection(c.item, 4);
        // feed_reconnection with 4 adds a reconnections count, so prom_counters prints both
        // counter families after the gauges; prom_record_gauges_of must drop them and give back
        // exactly the gauge text, HELP and TYPE lines included.
        EXPECT_EQ(prom_record_gauges_of(c.gauges + prom_counters(counted, c.host)), c.gauges);
    }
    // The records total comes from the last argument of feed_record (86400) and the reconnections
    // total from feed_reconnection (7); records come first, and both families are typed counter.
    EXPECT_EQ(prom_counters(feed_reconnection(feed_record(monday_morning, 0, 0, false, 86400), 7),
                            "labbox"),
              "# HELP picdem_records_total Records read from the log.\n"
              "# TYPE picdem_records_total counter\n"
              "picdem_records_total{host=\"labbox\"} 86400\n"
              "# HELP picdem_reconnections_total Reconnections to the board that the log shows.\n"
              "# TYPE picdem_reconnections_total counter\n"
              "picdem_reconnections_total{host=\"labbox\"} 7\n");
    // Text with no picdem gauge family gives an empty string rather than an error, whether it is
    // empty or other text without a final newline.
    EXPECT_EQ(prom_record_gauges_of(""), "");
    EXPECT_EQ(prom_record_gauges_of("garbage\n# HELP other_metric x\nother_metric 1"), "");
}

TEST(RecordJson, StatePayloads) {
    struct Case {
        LogEntry item;
        std::string json;
    };
    const std::vector<Case> cases{
        {feed_record(monday_morning, 235, 1200, false, 1),
         R"({"time":"2026-12-14T09:05:07+01:00","temperature_c":23.5,"light":1200,"saturated":false})"},
        {feed_record(monday_morning, 5119, -1, true, 1),
         R"({"time":"2026-12-14T09:05:07+01:00","temperature_c":511.9,"light":null,"saturated":true})"},
        {feed_record(monday_morning, -123, 7864200, false, 1),
         R"({"time":"2026-12-14T09:05:07+01:00","temperature_c":-12.3,"light":7864200,"saturated":false})"},
        {feed_record(monday_morning, 1, 0, false, 1),
         R"({"time":"2026-12-14T09:05:07+01:00","temperature_c":0.1,"light":0,"saturated":false})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(record_json(c.item).dump(), c.json);
        // With a host, "host" becomes the first key and the rest is unchanged, so the expected
        // text is the hostless one with the host key spliced in after its opening brace.
        EXPECT_EQ(record_json(c.item, "labbox").dump(), R"({"host":"labbox",)" + c.json.substr(1));
    }
}

TEST(MqttTopics, HostIdsAndTopics) {
    // Where a character had to go, a hash of the name keeps two hosts apart
    // (lab.1 and lab_1); a name of letters, digits, '-' and '_' is its id.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"labbox", "labbox"},
        {"lab-box_2", "lab-box_2"},
        {"lab_1", "lab_1"},
        {"lab.1", "lab_1_2c302d"},
        {"lab.example.org", "lab_example_org_a5ce00"},
        {"a/b+c#d e", "a_b_c_d_e_c34717"},
        {"lab\ufffd", "lab____ae11a5"},
    };
    // All three functions use the same id, so the topics never carry the raw name: '/', '+' and
    // '#', which split levels or act as wildcards in MQTT, become '_'. U+FFFD is three bytes in
    // UTF-8 and gives three underscores; a fourth joins the hash.
    for (const auto& [host, id] : cases) {
        EXPECT_EQ(mqtt_host_id(host), id);
        EXPECT_EQ(mqtt_state_topic(host), "picdem/" + id + "/state");
        EXPECT_EQ(mqtt_availability_topic(host), "picdem/" + id + "/availability");
    }
}

// mqtt_discovery gives temperature and light as sensor and saturated as binary_sensor, each under
// picdem_ plus the host id. The loop checks what ties them into one Home Assistant device: the
// same state and availability topics, device identifiers and name. The set of unique_id values
// must still hold three.
TEST(MqttTopics, DiscoveryGroupsThreeEntitiesAsOneDevice) {
    const std::vector<MqttMessage> configs = mqtt_discovery("lab.example.org");
    ASSERT_EQ(configs.size(), 3U);
    EXPECT_EQ(configs[0].topic,
              "homeassistant/sensor/picdem_lab_example_org_a5ce00/temperature/config");
    EXPECT_EQ(configs[1].topic, "homeassistant/sensor/picdem_lab_example_org_a5ce00/light/config");
    EXPECT_EQ(configs[2].topic,
              "homeassistant/binary_sensor/picdem_lab_example_org_a5ce00/saturated/config");
    const auto temperature = nlohmann::json::parse(configs[0].payload);
    EXPECT_EQ(temperature["device_class"], "temperature");
    EXPECT_EQ(temperature["unit_of_measurement"], "\u00b0C");
    EXPECT_EQ(temperature["state_class"], "measurement");
    // The template reads temperature_c from the JSON that record_json puts on the state topic; of
    // the two sensors only temperature has a device_class.
    EXPECT_EQ(temperature["value_template"], "{{ value_json.temperature_c }}");
    const auto light = nlohmann::json::parse(configs[1].payload);
    EXPECT_EQ(light["state_class"], "measurement");
    EXPECT_FALSE(light.contains("device_class"));
    const auto saturated = nlohmann::json::parse(configs[2].payload);
    EXPECT_EQ(saturated["payload_on"], "ON");
    EXPECT_EQ(saturated["payload_off"], "OFF");
    std::set<std::string> unique_ids;
    for (const MqttMessage& config : configs) {
        const auto json = nlohmann::json::parse(config.payload);
        unique_ids.insert(json["unique_id"].get<std::string>());
        EXPECT_EQ(json["state_topic"], "picdem/lab_example_org_a5ce00/state");
        EXPECT_EQ(json["availability_topic"], "picdem/lab_example_org_a5ce00/availability");
        EXPECT_EQ(json["device"]["identifiers"],
                  nlohmann::json::array({"picdem_lab_example_org_a5ce00"}));
        EXPECT_EQ(json["device"]["name"], "PICDEM board on lab.example.org");
    }
    EXPECT_EQ(unique_ids.size(), 3U);
}

} // namespace

namespace {

// The inputs in time order whatever order they are named in, standard input
// among them, as in every mode.
TEST(JsonCommand, OneObjectPerRecordOfEveryInputInTimeOrder) {
    // Local times in the log are read in this zone, so the first file crosses the night the clocks
    // go back: 2:59:59 is +02:00, 00:59:59 UTC, and the next 2:00:00 is +01:00, 01:00:00 UTC, one
    // second later, so the output stays in time order.
    use_time_zone("Europe/Berlin");
    const TempFolder folder;
    // The night the clocks go back, a reconnection, below zero, an unknown range.
    const std::string first = folder.write_file(
        "first.log", "# HOSTNAME: labbox\n"
                     "25.10.2026;2:59:59;21,5;\u00b0C;1200;ok;\n"
                     "25.10.2026;2:00:00;511,9;\u00b0C;-1;err;\n"
                     "# Sun Oct 25 02:00:36 CET 2026\n# closed for retry\n# HOSTNAME: labbox\n"
                     "25.10.2026;2:00:40;256,0;\u00b0C;7864200;ok;\n");
    const std::string second =
        folder.write_file("second.log", "14.12.2026;9:05:07;0,0;\u00b0C;0;ok;\nnot a record\n");
    // The expected lines show how fields map: "err" gives saturated true, a light of -1 gives
    // null, and readings of 256.0 or more come out 512.0 lower, so 511,9 becomes -0.1 and 256,0
    // becomes -256.0. The comment lines and the repeated HOSTNAME line give no object.
    const std::string first_json =
        R"({"host":"labbox","time":"2026-10-25T02:59:59+02:00","temperature_c":21.5,"light":1200,"saturated":false})"
        "\n"
        R"({"host":"labbox","time":"2026-10-25T02:00:00+01:00","temperature_c":-0.1,"light":null,"saturated":true})"
        "\n"
        R"({"host":"labbox","time":"2026-10-25T02:00:40+01:00","temperature_c":-256.0,"light":7864200,"saturated":false})"
        "\n";
    const std::string second_json =
        R"({"host":"labbox","time":"2026-12-14T09:05:07+01:00","temperature_c":0.0,"light":0,"saturated":false})"
        "\n";
    struct Case {
        std::vector<std::string> argv;
        std::string input;
        std::string out;
        std::string err;
        int status;
    };
    // A named file makes the command ignore standard input; with no file it reads standard input.
    // "-" comes before the first file, yet the second file's later record is still printed last,
    // and its bad line costs a warning, a count and status 1. An unreadable file gives status 2
    // and no output at all, not even the readable file's record; an unknown option gives status 2
    // with the usage.
    const std::vector<Case> cases{
        {{PICDEM_LOG, "json", first}, "/dev/null", first_json, "", 0},
        {{PICDEM_LOG, "json"}, first, first_json, "", 0},
        {{PICDEM_LOG, "json", "-", first},
         second,
         first_json + second_json,
         "picdem-log json: standard input:2: skipped: neither a record nor a comment: \"not a "
         "record\"\npicdem-log json: standard input: 1 of 2 lines skipped\n",
         1},
        {{PICDEM_LOG, "json", second, folder.path("absent.log")},
         "/dev/null",
         "",
         "picdem-log json: cannot read " + folder.path("absent.log") +
             ": No such file or directory\n",
         2},
        {{PICDEM_LOG, "json", "--pretty"},
         "/dev/null",
         "",
         "picdem-log json: unknown option: --pretty\nusage: picdem-log json [FILE]...\n"
         "Try \"picdem-log json --help\" for more.\n",
         2},
    };
    // The input field is the path of the file fed as standard input; argv.back() tells failing
    // cases apart in the messages.
    for (const Case& c : cases) {
        const ProgramRun run = run_program(c.argv, c.input);
        EXPECT_EQ(run.out, c.out) << c.argv.back();
        EXPECT_EQ(run.err, c.err) << c.argv.back();
        EXPECT_EQ(run.status, c.status) << c.argv.back();
    }
}

} // namespace
