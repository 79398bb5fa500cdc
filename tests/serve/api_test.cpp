// SPDX-License-Identifier: MIT
// The API's answers around the clock changes of Europe/Berlin, the times a
// request may give, every bad parameter, the latest record, the summary's
// days and the headers of every answer.
#include "tests/feeds/records.h"
#include "tests/follow/log_files.h"
#include "tests/serve/serve_support.h"

#include <gtest/gtest.h>

namespace {

// 24.10.2026 00:00 in Europe/Berlin; the clocks go back on the 25th at
// 03:00 CEST, 01:00 UTC.
constexpr std::int64_t october = 1792792800;
// Starts one serve process for the whole suite on a log holding two days of minute records around
// each 2026 clock change of Europe/Berlin, and queries its HTTP API. The records written are kept
// in spring_ and autumn_, so tests derive expected instants, counts and coldest values from them.
// Tests check series rows and offsets across the changes, each accepted way of writing a time, the
// 400 answer for each bad parameter, the latest record, the summary's day rows and the headers of
// every kind of answer. Suite setup must run before any test calls port(), and teardown stops the
// server before its folder is removed.
constexpr std::int64_t fall_back = 1792890000;
// The clocks go forward on 29.03.2026 at 02:00 CET, 01:00 UTC.
constexpr std::int64_t spring_forward = 1774746000;

class ApiTest : public ::testing::Test {
  protected:
    // Runs once before the suite's tests; the log is complete in its file before the server is
    // started on it.
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
        folder_ = new TempFolder;
        // Two days around each change, a record a minute.
        std::string text = "# HOSTNAME: board-pc\n";
        *spring_ = make_records(spring_forward - 86400, 2 * 1440, 60, 3, text);
        *autumn_ = make_records(october, 2 * 1440, 60, 4, text);
        // text now holds the hostname line and both runs of records, spring first, and goes to
        // temp.log in one append.
        append(folder_->path("temp.log"), text);
        server_ = new ServeProcess({folder_->path("temp.log")});
    }
    static void TearDownTestSuite() {
        // The server goes first, so the folder and its log are removed only after it has stopped.
        delete server_;
        delete folder_;
    }
    static int port() {
        return server_->port();
    }

    static TempFolder* folder_;
    static ServeProcess* server_;
    static std::vector<TestRecord>* spring_;
    static std::vector<TestRecord>* autumn_;
};

TempFolder* ApiTest::folder_ = nullptr;
ServeProcess* ApiTest::server_ = nullptr;
// Allocated during static initialization, so SetUpTestSuite can fill the vectors through these
// pointers.
std::vector<TestRecord>* ApiTest::spring_ = new std::vector<TestRecord>;
std::vector<TestRecord>* ApiTest::autumn_ = new std::vector<TestRecord>;

// Keeps the first column of each row whose eighth column is not zero; those rows are taken as
// records here.
std::vector<std::int64_t> record_instants(const nlohmann::json& answer) {
    std::vector<std::int64_t> instants;
    for (const auto& row : answer["rows"]) {
        if (row[7] != 0) {
            instants.push_back(row[0]);
        }
    }
    return instants;
}

TEST_F(ApiTest, RecordsAcrossBothClockChangesComeOnceEachInTimeOrder) {
    for (const auto* records : {spring_, autumn_}) {
        const std::int64_t change = records == spring_ ? spring_forward : fall_back;
        // Three hours of local time around the change, a record each row.
        const std::int64_t from = (change - 5400) * 1000;
        const std::int64_t to = (change + 5400) * 1000;
        const auto answer = get_json(port(), "/api/series?from=" + std::to_string(from) +
                                                 "&to=" + std::to_string(to));
        ASSERT_TRUE(answer["raw"].get<bool>());
        std::vector<std::int64_t> expected;
        for (const TestRecord& record : *records) {
            // Both ends are inclusive, as in the query.
            if (record.utc * 1000 >= from && record.utc * 1000 <= to) {
                expected.push_back(record.utc * 1000);
            }
        }
        EXPECT_EQ(record_instants(answer), expected);
        // The offset before the change is 3600 (CET) in spring and 7200 (CEST) in autumn, and
        // after it comes the other one, 10800 - before. The answer must therefore hold one offset
        // from the window's start and one from the change.
        const int before = records == spring_ ? 3600 : 7200;
        EXPECT_EQ(answer["offsets"],
                  nlohmann::json::parse("[[" + std::to_string(from) + "," + std::to_string(before) +
                                        "],[" + std::to_string(change * 1000) + "," +
                                        std::to_string(10800 - before) + "]]"));
        // plot's ticks: every 15 minutes of local time, where the clock shows them.
        const auto& ticks = answer["ticks"];
        ASSERT_FALSE(ticks.empty());
        for (const auto& tick : ticks) {
            // Each tick is a whole multiple of 15 minutes in ms. Berlin's offsets are whole hours,
            // so these instants are also quarter hours on the clock.
            EXPECT_EQ(tick["t"].get<std::int64_t>() % 900000, 0) << tick.dump();
        }
        // Both windows include some CEST, so the label names it.
        EXPECT_NE(answer["axis_label"].get<std::string>().find("CEST (UTC+02:00)"),
                  std::string::npos);
    }
}

TEST_F(ApiTest, EveryWayOfGivingATimeNamesTheSameInstant) {
    struct Case {
        const char* text;
        std::int64_t ms;
    };
    // 01:30 UTC on 29 March is spring_forward + 1800, and the local date alone gives midnight CET,
    // spring_forward - 7200. 02:30 on 25 October is read in CEST, fall_back - 1800. The missing
    // 02:30 on 29 March is read with the CET offset, which lands on 01:30 UTC, the same instant as
    // the first cases.
    const Case cases[] = {
        {"2026-03-29T01:30:00Z", 1774747800000},
        {"2026-03-29T03:30:00%2B02:00", 1774747800000},
        {"2026-03-29T03:30:00+02:00", 1774747800000}, // "+" as the address has it
        {"2026-03-29T03:30:00%2B0200", 1774747800000},
        {"2026-03-28T20:30:00-05:00", 1774747800000},
        {"2026-03-29T03:30", 1774747800000}, // local
        {"2026-03-29%2003:30:00", 1774747800000},
        {"2026-03-29T01:30:00.250Z", 1774747800250},
        {"1774747800000", 1774747800000},
        {"2026-03-29", 1774738800000},                 // local midnight, CET
        {"2026-10-25T02:30", 1792888200000},           // twice on the clock: the first
        {"2026-03-29T02:30", 1774747800000},           // never on the clock: read in CET
        {"0001-01-01T00:00:00Z", -62135596800000},     // the earliest
        {"9999-12-31T23:59:59.999Z", 253402300799999}, // the latest
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        // The same text is used for both ends, which must be accepted since from equals to.
        std::string target = "/api/series?from=";
        target += text;
        target += "&to=";
        target += text;
        const auto answer = get_json(port(), target);
        EXPECT_EQ(answer["from"], c.ms) << c.text;
        EXPECT_EQ(answer["to"], c.ms) << c.text;
    }
}

TEST_F(ApiTest, EveryBadParameterIsRefusedWithWhatIsWrong) {
    struct Case {
        const char* target;
        const char* error;
    };
    // Each error quotes the value after percent-decoding, so %2B shows as + in it. 253402300800000
    // is one millisecond past the latest accepted time, 9999-12-31T23:59:59.999Z.
    const Case cases[] = {
        {"/api/series?from=xyz", R"(from: not a time: "xyz")"},
        {"/api/series?to=2026-13-01", R"(to: not a time: "2026-13-01")"},
        {"/api/series?from=2026-02-29", R"(from: not a time: "2026-02-29")"},
        {"/api/series?from=2026-03-29T24:00", R"(from: not a time: "2026-03-29T24:00")"},
        {"/api/series?from=2026-03-29T01:60", R"(from: not a time: "2026-03-29T01:60")"},
        {"/api/series?from=2026-03-29T01:30:00%2B25:00",
         R"(from: not a time: "2026-03-29T01:30:00+25:00")"},
        {"/api/series?from=2026-03-29T01:30:00Zjunk",
         R"(from: not a time: "2026-03-29T01:30:00Zjunk")"},
        {"/api/series?from=2026-03-29T01:30:00.Z", R"(from: not a time: "2026-03-29T01:30:00.Z")"},
        {"/api/series?from=10000-01-01", R"(from: not a time: "10000-01-01")"},
        {"/api/series?from=0000-12-31", R"(from: not a time: "0000-12-31")"},
        {"/api/series?from=253402300800000", R"(from: not a time: "253402300800000")"},
        {"/api/series?from=99999999999999999999999",
         R"(from: not a time: "99999999999999999999999")"},
        {"/api/series?from=1e3", R"(from: not a time: "1e3")"},
        {"/api/series?from=", R"(from: not a time: "")"},
        {"/api/series?from", R"(from: not a time: "")"},
        // A NUL stays in the value, rather than ending it before "junk".
        {"/api/series?from=%00", R"(from: not a time: "\x00")"},
        {"/api/series?from=2026-12-17%00junk", R"(from: not a time: "2026-12-17\x00junk")"},
        {"/api/series?points=1", R"(points: not a whole number from 2 to 5000: "1")"},
        {"/api/series?points=5001", R"(points: not a whole number from 2 to 5000: "5001")"},
        {"/api/series?points=-3", R"(points: not a whole number from 2 to 5000: "-3")"},
        {"/api/series?points=12.5", R"(points: not a whole number from 2 to 5000: "12.5")"},
        {"/api/series?points=", R"(points: not a whole number from 2 to 5000: "")"},
        {"/api/series?points=99999999999",
         R"(points: not a whole number from 2 to 5000: "99999999999")"},
        {"/api/series?from=2026-03-29T03:00:00Z&to=2026-03-29T02:00:00Z", "from: later than to"},
        {"/api/series?from=1&from=2", "from: given twice"},
        {"/api/series?points=10&points=10", "points: given twice"},
        {"/api/series?file=/etc/passwd", R"(unknown parameter: "file")"},
        {"/api/summary?points=10", R"(unknown parameter: "points")"},
        {"/api/summary?from=2026-03-29&to=yesterday", R"(to: not a time: "yesterday")"},
        {"/api/summary?to=2026-03-28&from=2026-03-29", "from: later than to"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = http_get(port(), c.target);
        // Every refusal is a 400 whose JSON body holds only error and must not be cached.
        EXPECT_EQ(answer.status, 400) << c.target;
        EXPECT_EQ(answer.header("Content-Type"), "application/json") << c.target;
        EXPECT_EQ(answer.header("Cache-Control"), "no-store") << c.target;
        EXPECT_EQ(answer.body, nlohmann::json({{"error", c.error}}).dump()) << c.target;
    }
}

TEST_F(ApiTest, TheLatestRecordAndTheLog) {
    const auto latest = get_json(port(), "/api/latest");
    // The autumn records were written last, so the last of them is the newest in the log.
    const TestRecord& last = autumn_->back();
    EXPECT_EQ(latest["utc"], last.utc * 1000);
    // 2879 minutes after 24 October 00:00 CEST is 21:59 UTC on the 25th, shown as 22:59 since CET
    // is then in force.
    EXPECT_EQ(latest["time_text"], "2026-10-25 22:59:00");
    EXPECT_EQ(latest["host"], "board-pc");
    EXPECT_DOUBLE_EQ(latest["temperature"].get<double>(), last.tenths / 10.0);
    // A negative light in the record comes out as null.
    EXPECT_EQ(latest["light"], last.light < 0 ? nlohmann::json() : nlohmann::json(last.light));
    EXPECT_EQ(latest["saturated"], last.saturated);
    // The log's range runs from the first spring record to the last autumn one.
    EXPECT_EQ(latest["first_utc"], spring_->front().utc * 1000);
    EXPECT_EQ(latest["last_utc"], last.utc * 1000);
    EXPECT_EQ(latest["interval_s"], 60);
    EXPECT_GT(latest["age_s"].get<double>(), 0);
}

TEST_F(ApiTest, TheSummaryHasTheDaysThatTheRangeTouches) {
    // With no range the answer has every day of the log; the empty days from 31 March to 23
    // October are the row at index 3.
    const auto all = get_json(port(), "/api/summary")["rows"];
    // Three days in spring, the days between as one row, two in autumn.
    ASSERT_EQ(all.size(), 6U) << all.dump();
    EXPECT_EQ(all[3]["from"], "2026-03-31");
    EXPECT_EQ(all[3]["to"], "2026-10-23");
    EXPECT_EQ(all[3]["records"], 0);
    EXPECT_TRUE(all[3]["coldest"].is_null());
    // 25 October has 25 hours, of which the last 24 have a record a minute.
    EXPECT_EQ(all[5]["from"], "2026-10-25");
    EXPECT_EQ(all[5]["records"], 1440);
    EXPECT_EQ(all[5]["first"], "00:00:00");
    const auto two =
        get_json(port(), "/api/summary?from=2026-03-28T23:59:59&to=2026-03-29T00:00")["rows"];
    ASSERT_EQ(two.size(), 2U) << two.dump();
    EXPECT_EQ(two[0]["from"], "2026-03-28");
    EXPECT_EQ(two[1]["from"], "2026-03-29");
    // Starts from a value in the set, so the minimum is always one of the records.
    int coldest = spring_->back().tenths;
    long records = 0;
    for (const TestRecord& record : *spring_) {
        // 29 March, 23 hours from 00:00 CET.
        if (record.utc >= spring_forward - 7200 && record.utc < spring_forward + 75600) {
            coldest = std::min(coldest, record.tenths);
            ++records;
        }
    }
    EXPECT_EQ(two[1]["records"], records);
    EXPECT_DOUBLE_EQ(two[1]["coldest"].get<double>(), coldest / 10.0);
}

TEST_F(ApiTest, EveryAnswerCarriesTheSecurityHeaders) {
    // Allows only the server's own scripts, styles and connections, images also as data: URLs, and
    // no framing, base URL or form target.
    const std::string policy =
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
        "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
    struct Case {
        const char* target;
        int status;
        const char* type;
        bool api;
    };
    // Static pages and scripts, API answers, a refused parameter and an unknown path must all
    // carry the same security headers.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", false},
        {"/page.js", 200, "text/javascript; charset=utf-8", false},
        {"/chart.js", 200, "text/javascript; charset=utf-8", false},
        {"/page.css", 200, "text/css; charset=utf-8", false},
        {"/dygraphs/dygraph.min.js", 200, "text/javascript; charset=utf-8", false},
        {"/dygraphs/dygraph.min.css", 200, "text/css; charset=utf-8", false},
        {"/api/latest", 200, "application/json", true},
        {"/api/series?points=10", 200, "application/json", true},
        {"/api/summary", 200, "application/json", true},
        {"/api/series?points=0", 400, "application/json", true},
        {"/nothing", 404, "application/json", true},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = http_get(port(), c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.header("Content-Type"), c.type) << c.target;
        EXPECT_EQ(answer.header("Content-Security-Policy"), policy) << c.target;
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff") << c.target;
        EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer") << c.target;
        if (c.api) {
            // Only API answers, errors included, are checked for no-store; the static files are
            // not.
            EXPECT_EQ(answer.header("Cache-Control"), "no-store") << c.target;
        }
        EXPECT_FALSE(answer.body.empty()) << c.target;
    }
    // An unknown path answers with a JSON error.
    EXPECT_EQ(http_get(port(), "/nothing").body, R"({"error":"not found"})");
    // The page's own files, as built in.
    EXPECT_EQ(http_get(port(), "/page.css").body,
              read_file(std::string(PICDEM_SOURCE_DIR) + "/logtool/serve/page/page.css"));
}

} // namespace
