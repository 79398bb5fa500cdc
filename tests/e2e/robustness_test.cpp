// SPDX-License-Identifier: MIT
// The logger under long fault scripts, many reconnections, signals at random
// moments and hostile input: it keeps its output well formed, loses no
// record, leaks nothing and always ends with the status of its signal.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <utility>

namespace {

using namespace e2e;

unsigned seed_from_environment() {
    if (const char* seed = std::getenv("PICDEM_TEST_SEED")) {
        return static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
    }
    return std::random_device{}();
}

// Whether the lines from at on begin with the expected ones.
bool lines_match(const std::vector<std::string>& lines, std::size_t at,
                 const std::vector<std::string>& expected) {
    if (at + expected.size() > lines.size()) {
        return false;
    }
    std::string text;
    for (std::size_t i = at; i < at + expected.size(); ++i) {
        text += (i > at ? "\n" : "") + lines[i];
    }
    return matches(text, expected);
}

// What the log says happened, in order: start-ups, reconnections and the
// values of the records, without their time stamps.
std::vector<std::string> log_tokens(const std::string& out, std::string& problem) {
    static const std::vector<std::string> startup = startup_lines();
    static const std::vector<std::string> reconnection = reconnection_lines();
    std::vector<std::string> tokens;
    const auto lines = lines_of(out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto values = record_values(lines[i])) {
            tokens.push_back(*values);
        } else if (lines_match(lines, i, startup)) {
            tokens.emplace_back("start-up");
            i += startup.size() - 1;
        } else if (lines_match(lines, i, reconnection)) {
            tokens.emplace_back("reconnection");
            i += reconnection.size() - 1;
        } else {
            problem =
                "line " + std::to_string(i + 1) + " is neither record nor comment: " + lines[i];
            return tokens;
        }
    }
    return tokens;
}

// The good replies of the scripts and the fields they must give, worked out
// by hand. Tenths of a degree: floor(floor(raw / 8) * 625 / 1000). Light: the
// raw count times the factor of its range (1: 120, 2: 8, 3: 4, 4: 2, 5: 1),
// -1 for a range byte without one; "err" from a raw count of 32000 on.
struct Reading {
    sim::Bytes reply;
    std::string fields;
};

const std::vector<Reading> temperatures = {
    {{0x00, 0x00}, "0,0"},   {{0x07, 0x00}, "0,0"},   {{0x08, 0x00}, "0,0"},
    {{0x18, 0x00}, "0,1"},   {{0x90, 0x01}, "3,1"},   {{0x88, 0x0C}, "25,0"},
    {{0x40, 0x0B}, "22,5"},  {{0x47, 0x0B}, "22,5"},  {{0x10, 0x27}, "78,1"},
    {{0xF8, 0x7F}, "255,9"}, {{0x00, 0x80}, "256,0"}, {{0xFF, 0xFF}, "511,9"},
};

const std::vector<Reading> lights = {
    {{0x10, 0x27, 0x05}, "10000;ok"},   {{0x10, 0x27, 0x04}, "20000;ok"},
    {{0x10, 0x27, 0x03}, "40000;ok"},   {{0x10, 0x27, 0x02}, "80000;ok"},
    {{0x10, 0x27, 0x01}, "1200000;ok"}, {{0x00, 0x00, 0x04}, "0;ok"},
    {{0xFF, 0x7C, 0x03}, "127996;ok"},  {{0x00, 0x7D, 0x03}, "128000;err"},
    {{0x00, 0x7D, 0x05}, "32000;err"},  {{0xFF, 0xFF, 0x01}, "7864200;err"},
    {{0x10, 0x27, 0x00}, "-1;ok"},      {{0x00, 0x7D, 0x06}, "-1;err"},
};

const Reading& any_of(std::mt19937& rng, const std::vector<Reading>& table) {
    return table[rng() % table.size()];
}

// The fields of the reading in the table whose reply the host read; nothing
// for a reply the scripts never give.
std::optional<std::string> fields_of(const std::vector<Reading>& table, const sim::Bytes& read) {
    const auto reading = std::ranges::find(table, read, &Reading::reply);
    if (reading == table.end()) {
        return std::nullopt;
    }
    return reading->fields;
}

std::string neighbourhood(const std::vector<sim::Exchange>& log, std::size_t at) {
    std::string text;
    for (std::size_t i = at < 6 ? 0 : at - 6; i < log.size() && i <= at + 6; ++i) {
        text += "\n  " + std::to_string(i) + ": " + sim::describe(log[i]);
    }
    return text;
}

// What the board's log says the logger must have written, checking on the
// way that a reconnection follows every fifth failure in a row and no other.
std::vector<std::string> expected_tokens(const std::vector<sim::Exchange>& log,
                                         std::string& problem) {
    std::vector<std::string> tokens;
    int errcount = 0;
    int opens = 0;
    std::size_t problem_at = 0;
    for (std::size_t i = 0; i < log.size() && problem.empty(); ++i) {
        const sim::Exchange& e = log[i];
        const std::string at = "board event " + std::to_string(i) + ": ";
        problem_at = i;
        if (e.kind == sim::Exchange::opened) {
            tokens.emplace_back(opens++ == 0 ? "start-up" : "reconnection");
            if (opens > 1) {
                tokens.emplace_back("start-up");
            }
            errcount = 0;
        } else if (e.kind == sim::Exchange::closed) {
            // The last close may be the termination's, in any state.
            if (errcount != 5 && i + 1 != log.size()) {
                problem = at + "closed after " + std::to_string(errcount) + " failures";
            }
        } else if (errcount == 5) {
            problem = at + "a command after the fifth failure, no reconnection";
        } else if (e.command == 'L') {
            problem = at + "a light command without a good temperature reply before it";
        } else if (e.kind == sim::Exchange::reply && e.delivered.size() == 2) {
            // A termination between the two readings ends the log here.
            if (i + 1 == log.size() ||
                (i + 2 == log.size() && log[i + 1].kind == sim::Exchange::closed)) {
                break;
            }
            const sim::Exchange& light = log[++i];
            if (light.command != 'L') {
                problem = at + "a good temperature reply not followed by a light command";
            } else if (light.kind == sim::Exchange::reply && light.delivered.size() == 3) {
                const auto temperature = fields_of(temperatures, e.delivered);
                const auto brightness = fields_of(lights, light.delivered);
                if (!temperature || !brightness) {
                    problem = at + "a reading not in the tables";
                    break;
                }
                tokens.push_back(*temperature + ";" + degrees_celsius + ";" + *brightness + ";");
                errcount = 0;
            } else {
                ++errcount;
            }
        } else {
            ++errcount;
        }
    }
    if (!problem.empty()) {
        problem += "; the board's log there:" + neighbourhood(log, problem_at);
    }
    return tokens;
}

sim::Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    sim::Bytes bytes(n);
    for (auto& b : bytes) {
        b = static_cast<unsigned char>(rng());
    }
    return bytes;
}

// Cycles of good readings with runs of failures between them, some of them
// shorter than five and some long enough for a reconnection.
void add_good_cycle(std::mt19937& rng, std::vector<sim::Step>& steps) {
    steps.push_back(sim::reply(any_of(rng, temperatures).reply));
    steps.push_back(sim::reply(any_of(rng, lights).reply));
}

std::vector<sim::Step> fault_script(std::mt19937& rng, int cycles) {
    std::vector<sim::Step> steps;
    int failures_left = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (failures_left == 0 && rng() % 6 == 0) {
            failures_left = 1 + static_cast<int>(rng() % 7);
        }
        if (failures_left == 0) {
            add_good_cycle(rng, steps);
            continue;
        }
        --failures_left;
        switch (rng() % 6) {
        case 0:
            steps.push_back(sim::reply(random_bytes(rng, 1)));
            break;
        case 1:
            steps.push_back(sim::withhold());
            break;
        case 2:
            steps.push_back(sim::fail_write());
            break;
        default:
            steps.push_back(sim::reply(random_bytes(rng, 2)));
            const int light_fault = static_cast<int>(rng() % 3);
            steps.push_back(light_fault == 0   ? sim::reply(random_bytes(rng, 2))
                            : light_fault == 1 ? sim::withhold()
                                               : sim::fail_write());
        }
    }
    return steps;
}

TEST(Soak, EveryGoodCycleGivesItsRecordAndEveryFifthFailureAReconnection) {
    const unsigned seed = seed_from_environment();
    SCOPED_TRACE("PICDEM_TEST_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    sim::Board board;
    board.script(fault_script(rng, 200));
    // The script ends in good cycles, enough to outlast the wait for the
    // last records, so that every reply read comes from the tables. An
    // unplug between a cycle's two commands leaves the next temperature
    // command the light reply; the short reply before them puts the commands
    // back in step with the script.
    std::vector<sim::Step> ending = {sim::reply({0x40})};
    for (int cycle = 0; cycle < 200; ++cycle) {
        add_good_cycle(rng, ending);
    }
    board.script(ending);
    Logger logger(&board, {.speed = "x20"});

    // Unplug now and then while the board is open, until the ending is near;
    // plug it back in once the logger has given up on the old handle, before
    // it looks for a new one.
    int unplugs = 0;
    const auto deadline = Clock::now() + 150s;
    const auto faults_left = [&] { return board.steps_left() > ending.size() + 2; };
    while (faults_left()) {
        ASSERT_LT(Clock::now(), deadline) << logger.out();
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + rng() % 800));
        if (rng() % 3 != 0 || board.handles_opened() != board.handles_closed() + 1 ||
            !faults_left()) {
            continue;
        }
        const int closed = board.handles_closed();
        board.unplug();
        ++unplugs;
        ASSERT_TRUE(eventually([&] { return board.handles_closed() > closed; }, 20s))
            << logger.out();
        board.plug();
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    const int records_at_end = count_records(logger.out());
    ASSERT_TRUE(logger.wait_for_records(records_at_end + 2, 20s)) << logger.out();
    logger.signal(SIGTERM);
    EXPECT_TRUE(logger.wait_exit().has_value());
    EXPECT_EQ(logger.err(), "");

    std::string problem;
    const auto expected = expected_tokens(board.exchanges(), problem);
    EXPECT_EQ(problem, "");
    const auto actual = log_tokens(logger.out(), problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(actual, expected);
    // The script must have exercised what it is about.
    EXPECT_GE(std::count(expected.begin(), expected.end(), "reconnection"), 3);
    EXPECT_GE(unplugs, 1);
    RecordProperty("seed", std::to_string(seed));
}

struct Usage {
    int fds;
    long rss_kb;
};

Usage usage_of(pid_t pid) {
    Usage u{0, 0};
    const std::string proc = "/proc/" + std::to_string(pid);
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
        ++u.fds;
    }
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            u.rss_kb = std::stol(line.substr(6));
        }
    }
    return u;
}

TEST(Resources, StayFlatAcrossReconnections) {
    constexpr std::size_t reconnections = 22;
    sim::Board board;
    // Short replies: every cycle fails.
    board.script(std::vector<sim::Step>(5 * reconnections, sim::reply({0x40})));
    Logger logger(&board, {.speed = "x50"});
    std::vector<Usage> samples;
    for (int opened = 1; std::cmp_less_equal(opened, reconnections); ++opened) {
        ASSERT_TRUE(eventually([&] { return board.handles_opened() > opened; }, 20s));
        // Sampled in the failed cycle's wait, after the open.
        ASSERT_TRUE(eventually([&] { return cycles_begun(board) >= 5 * opened + 1; }, 5s));
        samples.push_back(usage_of(logger.pid()));
    }
    logger.signal(SIGTERM);
    EXPECT_TRUE(logger.wait_exit().has_value());
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].fds, samples[0].fds) << "after reconnection " << i + 1;
    }
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
#endif
    // The first few reconnections may still touch fresh pages; after that
    // nothing may grow.
    EXPECT_LE(samples.back().rss_kb, samples[2].rss_kb + 64)
        << "resident memory " << samples[2].rss_kb << " kB after 3 reconnections, "
        << samples.back().rss_kb << " kB after " << samples.size();
}

TEST(Resources, MemcheckFindsNoLeakAndNoInvalidAccess) {
    const std::string log = std::filesystem::temp_directory_path() /
                            ("picdem-memcheck-" + std::to_string(getpid()) + ".txt");
    sim::Board board;
    board.script({sim::reply({0x40}), sim::reply({0x40}), sim::withhold(), sim::fail_write(),
                  sim::reply({0x40})});
    Logger logger(&board, {.speed = "x10",
                           .wrapper = {"valgrind", "--quiet", "--leak-check=full",
                                       "--errors-for-leak-kinds=definite", "--error-exitcode=99",
                                       std::string("--suppressions=") + VALGRIND_SUPPRESSIONS,
                                       "--log-file=" + log}});
    const bool logged = logger.wait_for_records(3, 60s);
    EXPECT_EQ(board.handles_opened(), 2);
    logger.signal(SIGTERM);
    const auto status = logger.wait_exit(30s);
    std::ifstream report(log);
    const std::string text((std::istreambuf_iterator<char>(report)), {});
    std::filesystem::remove(log);
    ASSERT_TRUE(logged) << logger.out() << text;
    EXPECT_TRUE(exited_with(status, 15)) << text;
    EXPECT_EQ(text, "");
}

// A transfer's time-out in the logger.
constexpr auto transfer_timeout = 2s;

// Whether sig was sent to process pid and no thread of it has taken it yet
// (while it is blocked, say); false once the process has ended.
bool signal_pending(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ULL << (sig - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:") && line.find('Z') != std::string::npos) {
            return false;
        }
        if ((line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) &&
            (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
            return true;
        }
    }
    return false;
}

// One run: a random board, a random moment, one or two signals.
std::string signal_run(unsigned seed, const std::vector<std::string>& env) {
    std::mt19937 rng(seed);
    sim::Board board;
    board.script(fault_script(rng, 12));
    constexpr int sigs[] = {SIGTERM, SIGHUP, SIGQUIT};
    const int first = sigs[rng() % 3];
    const int second = rng() % 4 == 0 ? sigs[rng() % 3] : 0;
    const int status_of_first = first == SIGHUP ? 0 : first;
    // The first cycle and its wait, to the end of the wait after a failure.
    const auto delay = std::chrono::milliseconds(rng() % 5000);

    // In real time every wait the logger can be in lasts 5 s or more (the
    // sampling interval 30 s, 5 s after a failed cycle, 10 s before a
    // reconnection), so that an ending that waits one out is unmistakable.
    Logger logger(&board, {.args = {"30"}, .env = env});
    // Before its first line the process may not have reached main, where the
    // handler is installed; until then a signal has its default action.
    if (!logger.wait_for([](const std::string& out) { return !out.empty(); }, 5s)) {
        return "seed " + std::to_string(seed) + ": no output";
    }
    std::this_thread::sleep_for(delay);
    bool reading = board.read_waiting();
    const std::size_t seen = board.exchanges().size();
    const auto sent = Clock::now();
    logger.signal(first);
    if (second != 0) {
        // Two signals pending together are taken lowest number first, so the
        // second goes only once the logger has taken the first.
        if (!eventually([&] { return !signal_pending(logger.pid(), first); }, 5s)) {
            return "seed " + std::to_string(seed) + ": signal " + std::to_string(first) +
                   " still pending after 5 s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 100));
        logger.signal(second);
    }
    const auto status = logger.wait_exit(5s);
    const auto took = Clock::now() - sent;
    // A signal that came while a request was on its way lets that exchange
    // finish, and its read may be a withheld one.
    const auto log = board.exchanges();
    for (std::size_t i = seen; i < log.size(); ++i) {
        reading =
            reading || log[i].kind == sim::Exchange::withhold || log[i].kind == sim::Exchange::late;
    }
    std::ostringstream why;
    why << "seed " << seed << ", signal " << first << (second != 0 ? " then " : "")
        << (second != 0 ? std::to_string(second) : "") << " after " << delay.count() << " ms"
        << (reading ? " in a withheld read" : "") << ": ";
    if (!status) {
        return why.str() + "still running";
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != status_of_first) {
        return why.str() + "wait status " + std::to_string(*status);
    }
    // A withheld read ends with its time-out; all else at once. A wait run
    // out would add 5 s or more.
    const auto bound = (reading ? transfer_timeout : 0s) + ending_room;
    if (took > bound) {
        return why.str() + "took " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
               " ms";
    }
    // Whole records and comment lines only; the opener may have been cut
    // short between the pieces of its found line.
    const std::string out = logger.out();
    for (const std::string& line : lines_of(out)) {
        if (line.empty() || (line[0] != '#' && count_records(line + "\n") != 1)) {
            return why.str() + "a line that is neither record nor comment: " + line;
        }
    }
    const std::string tail = out.substr(out.rfind('\n') + 1);
    if (!(found_piece + established_piece).starts_with(tail)) {
        return why.str() + "output ends in a partial line: " + tail;
    }
    if (!eventually([&] { return board.handles_closed() == board.handles_opened(); }, 2s)) {
        return why.str() + "board left open";
    }
    return "";
}

TEST(Signals, AtAnyMomentEndWithTheirStatusAndWellFormedOutput) {
    constexpr int runs = 200;
    constexpr int parallel = 10;
    const unsigned seed = seed_from_environment();
    SCOPED_TRACE("PICDEM_TEST_SEED=" + std::to_string(seed));
    // The leak check would add its scan to every exit; other tests run it.
    std::vector<std::string> env;
#ifdef __SANITIZE_ADDRESS__
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
#endif
    std::atomic<int> next{0};
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> workers;
    workers.reserve(parallel);
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            for (int run; (run = next++) < runs;) {
                std::string failure = signal_run(seed + static_cast<unsigned>(run), env);
                if (!failure.empty()) {
                    const std::scoped_lock lock(mutex);
                    failures.push_back(failure);
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    for (const auto& failure : failures) {
        ADD_FAILURE() << failure;
    }
}

TEST(BadInput, HostileIntervalsNeverCrashNorGoBelowOneSecond) {
    std::vector<std::string> args = {
        std::string(5000, '9'),
        "18446744073709551617",
        "-9223372036854775809",
        "+-5",
        "-+5",
        "--1",
        "++1",
        "\t\v\f\r 3x",
        "0x10",
        "1e9",
        "\xff\xfe\x01",
        "-99999999999999999999999",
        std::string(1000, ' ') + "2",
        "٣",
        "%s%n%s%n",
    };
    std::mt19937 rng(seed_from_environment());
    const std::string alphabet = "0123456789+- \t.xe%\\\"'\x80\xff";
    for (int i = 0; i < 15; ++i) {
        std::string arg;
        for (std::size_t n = rng() % 40; n > 0; --n) {
            arg += alphabet[rng() % alphabet.size()];
        }
        args.push_back(arg);
    }
    for (const std::string& arg : args) {
        sim::Board board;
        Logger logger(&board, {.args = {arg}, .speed = "x20"});
        // From the first record on its handler is in place, however slow the start.
        EXPECT_TRUE(logger.wait_for_records(1, 30s)) << "argument \"" << arg << "\"";
        const auto first = Clock::now();
        std::this_thread::sleep_for(300ms); // six seconds of the logger's time
        logger.signal(SIGTERM);
        const auto status = logger.wait_exit();
        // At one record a second of the logger's time (20 of real time), with
        // one more for a record in the making; an interval below a second
        // would give hundreds.
        const auto logger_seconds =
            20 * std::chrono::duration<double>(Clock::now() - first).count();
        EXPECT_TRUE(exited_with(status, 15)) << "argument \"" << arg << "\"";
        EXPECT_EQ(logger.err(), "") << "argument \"" << arg << "\"";
        EXPECT_LE(count_records(logger.out()), 2 + logger_seconds) << "argument \"" << arg << "\"";
        EXPECT_GE(count_records(logger.out()), 1) << "argument \"" << arg << "\"";
    }
}

TEST(BadInput, PipeWithoutReaderEndsTheLoggerBySigpipe) {
    sim::Board board;
    Logger logger(&board, {.stdout_to = Options::reader_gone});
    const auto status = logger.wait_exit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE);
}

TEST(BadInput, FullFileSystemDoesNotStopTheSampling) {
    sim::Board board;
    Logger logger(&board, {.speed = "x10", .stdout_to = Options::file, .stdout_path = "/dev/full"});
    ASSERT_TRUE(eventually([&] { return cycles_begun(board) >= 5; }, 10s));
    EXPECT_EQ(board.handles_opened(), 1);
    logger.signal(SIGTERM);
    const auto status = logger.wait_exit();
    EXPECT_TRUE(exited_with(status, 15));
    // Said once when the writes start failing, not again for every record.
    EXPECT_EQ(logger.err(), "Warning> cannot write records: No space left on device\n");
}

} // namespace
