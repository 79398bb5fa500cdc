// SPDX-License-Identifier: MIT
// A clock set back between a rotated copy and the log: csv, the follower
// (its Prometheus sink's file) and serve (its API) read the same records,
// the new ones as new and the ones that an overlapping copy repeats once,
// and the follower and serve say once where time went back.
#include "tests/follow/log_files.h"
#include "tests/logtool/record_lines.h"
#include "tests/serve/serve_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <regex>
#include <sstream>

namespace {

// 14.12.2026 9:00:00 UTC, the test's zone.
constexpr std::int64_t nine = 1797238800;
// Writes a rotated copy temp.log.1 and a temp.log whose clock goes back or repeats records, then
// compares three readers: picdem-log csv over both files, a follower that writes a Prometheus
// file, and a serve process queried over its API. Each case runs in its own folder. The server and
// the follower start on the initial files, and the test waits until the follower has counted those
// records, appends more and waits until both see the newest. The records from csv and serve are
// then compared with the expected ones as sorted lists, and once both processes have stopped,
// their output is searched for the step-back message.
constexpr std::int64_t hour = 3600;

// The default comparison goes member by member, utc first, so sorting puts readings in time order
// with equal readings next to each other.
struct Reading {
    std::int64_t utc;
    int tenths;
    std::int32_t light;
    bool saturated;
    auto operator<=>(const Reading&) const = default;
};

// Lets googletest print a Reading in failure messages.
void PrintTo(const Reading& r, std::ostream* out) {
    *out << r.utc << " " << r.tenths << " " << r.light << (r.saturated ? " err" : " ok");
}

// count readings a second apart from first; base sets the values, so that
// two runs over the same seconds with other bases differ.
std::vector<Reading> run_of(std::int64_t first, int count, int base) {
    std::vector<Reading> readings;
    readings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // For example, base 1 and i = 3 give 204 tenths, light 103, and saturated since (1 + 3) %
        // 4 == 0. Light depends on the base, so the same second in two runs gives two distinct
        // readings.
        readings.push_back({first + i, 200 + (base + i) % 90, 100 * base + i, (base + i) % 4 == 0});
    }
    return readings;
}

std::vector<Reading> joined(std::initializer_list<std::vector<Reading>> parts) {
    std::vector<Reading> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::string lines_of(const std::vector<Reading>& readings) {
    std::string text;
    for (const Reading& r : readings) {
        text += record_line(r.utc, r.tenths, r.light, r.saturated) + "\n";
    }
    return text;
}

// Sorted copies compare as multisets: each reader must give the same records, in any order.
std::vector<Reading> by_time(std::vector<Reading> readings) {
    std::ranges::sort(readings);
    return readings;
}

std::vector<Reading> csv_readings(const std::string& csv) {
    std::vector<Reading> readings;
    std::istringstream rows(csv);
    std::string row;
    std::getline(rows, row); // the header
    while (std::getline(rows, row)) {
        std::tm wall{};
        // Reads the first column as a wall time and converts it with timegm as if it were UTC,
        // which matches because the test sets the zone to UTC.
        strptime(row.c_str(), "%Y-%m-%dT%H:%M:%S", &wall);
        // The columns after the time are temperature, light and saturated, each starting one past
        // the previous comma.
        const std::size_t temperature = row.find(',') + 1;
        const std::size_t light = row.find(',', temperature) + 1;
        const std::size_t saturated = row.find(',', light) + 1;
        // stod and stoi stop at the next comma, and lround of the value × 10 keeps a value like
        // 202.999… from becoming 202.
        readings.push_back({timegm(&wall),
                            static_cast<int>(std::lround(std::stod(row.substr(temperature)) * 10)),
                            std::stoi(row.substr(light)), row.compare(saturated, 4, "true") == 0});
    }
    return readings;
}

std::vector<Reading> served_readings(int port) {
    // 5000 points keeps the answer raw, one row per record, which the next line checks.
    const auto answer = get_json(port, "/api/series?points=5000");
    EXPECT_TRUE(answer["raw"].get<bool>());
    std::vector<Reading> readings;
    for (const auto& row : answer["rows"]) {
        // As in the API test, rows with a zero eighth column are left out. The first column is in
        // ms and the seventh says saturated.
        if (row[7] != 0) {
            readings.push_back({row[0].get<std::int64_t>() / 1000,
                                static_cast<int>(std::lround(row[1].get<double>() * 10)),
                                row[4].get<std::int32_t>(), row[6] != 0});
        }
    }
    return readings;
}

// A sample of the follower's Prometheus file, -1 while there is none.
long prometheus_sample(const std::string& file, const std::string& metric) {
    std::smatch found;
    const std::string text = read_file(file);
    // The sample must fill a whole line, with the host from the log's HOSTNAME line as its only
    // label.
    const std::regex sample("\n" + metric + "\\{host=\"labbox\"\\} ([0-9]+)\n");
    // Also -1 while the file does not exist yet, since read_file then gives an empty string.
    return std::regex_search(text, found, sample) ? std::stol(found[1]) : -1;
}

struct Case {
    const char* what;
    std::vector<Reading> copy;     // temp.log.1
    std::vector<Reading> log;      // temp.log at the start
    std::vector<Reading> appended; // to temp.log while the follower and serve run
    std::vector<Reading> records;  // every record once, in the order of the log's files
    bool steps_back;               // in that order, between the two files
};

TEST(ClockSetBack, CsvTheFollowerAndServeReadTheSameRecords) {
    use_time_zone("UTC");
    const auto copy = run_of(nine, 10, 1);
    // The first case's log starts an hour before the copy. The second reuses the copy's seconds 5
    // to 9 with other values, so all of them are kept. The third starts with the copy's last three
    // records unchanged, which count once and are no step back. The fourth repeats two records,
    // then goes back an hour.
    const std::vector<Case> cases{
        {"set back an hour", copy, run_of(nine - hour, 10, 2), run_of(nine - hour + 10, 2, 3),
         joined({copy, run_of(nine - hour, 10, 2), run_of(nine - hour + 10, 2, 3)}), true},
        {"set back into the copy's seconds, other readings", copy, run_of(nine + 5, 10, 4),
         run_of(nine + 15, 2, 5), joined({copy, run_of(nine + 5, 10, 4), run_of(nine + 15, 2, 5)}),
         true},
        {"an overlapping copy: its last three records again", copy,
         joined({std::vector(copy.end() - 3, copy.end()), run_of(nine + 10, 5, 6)}),
         run_of(nine + 15, 2, 7), joined({copy, run_of(nine + 10, 5, 6), run_of(nine + 15, 2, 7)}),
         false},
        {"an overlapping copy, then set back", copy,
         joined({std::vector(copy.end() - 2, copy.end()), run_of(nine - hour, 10, 8)}),
         run_of(nine - hour + 10, 2, 9),
         joined({copy, run_of(nine - hour, 10, 8), run_of(nine - hour + 10, 2, 9)}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder, so the follower's state and Prometheus file start empty.
        const TempFolder folder;
        const std::string log = folder.path("temp.log");
        const std::string prom = folder.path("picdem.prom");
        append(log + ".1", "# HOSTNAME: labbox\n" + lines_of(c.copy));
        append(log, "# HOSTNAME: labbox\n" + lines_of(c.log));
        // What the follower must have counted before anything is appended: the copy and the
        // initial log, with repeats counted once.
        const std::size_t at_start = c.records.size() - c.appended.size();

        ServeProcess server({log});
        ChildProcess follower;
        follower.start({PICDEM_LOG, "follow", "--from-start", "--state", folder.path("state"),
                        "--prometheus.file=" + prom, log},
                       folder.path("follower.out"));
        const auto follower_total = [&] { return prometheus_sample(prom, "picdem_records_total"); };
        EXPECT_TRUE(wait_until([&] { return follower_total() == long(at_start); }, 5s))
            << follower_total();
        append(log, lines_of(c.appended));
        const Reading& newest = c.appended.back();
        // The newest record is checked in both readers only after the appended lines are counted.
        EXPECT_TRUE(wait_until([&] { return follower_total() == long(c.records.size()); }, 5s))
            << follower_total();
        EXPECT_TRUE(wait_until(
            [&] { return get_json(server.port(), "/api/latest")["utc"] == newest.utc * 1000; },
            5s));
        EXPECT_EQ(prometheus_sample(prom, "picdem_light"), newest.light);
        EXPECT_EQ(get_json(server.port(), "/api/latest")["light"], newest.light);

        // csv is given the rotated copy first, the order in which the records were written.
        const ProgramRun csv = run_program({PICDEM_LOG, "csv", log + ".1", log});
        EXPECT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(by_time(csv_readings(csv.out)), by_time(c.records));
        EXPECT_EQ(by_time(served_readings(server.port())), by_time(c.records));

        // Both must exit with 0 on SIGTERM, and only after they stop is their output searched.
        EXPECT_EQ(follower.stop(SIGTERM), 0);
        EXPECT_EQ(server.stop(SIGTERM), 0);
        const std::string step = "time went back";
        // The step back must be reported exactly once in cases that go back, and never for a plain
        // overlap.
        EXPECT_EQ(occurrences(read_file(folder.path("follower.out")), step), c.steps_back ? 1 : 0)
            << read_file(folder.path("follower.out"));
        EXPECT_EQ(occurrences(server.output(), step), c.steps_back ? 1 : 0) << server.output();
    }
}

} // namespace
