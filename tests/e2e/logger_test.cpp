// SPDX-License-Identifier: MIT
// The real logger, linked to the real libusb-0.1, against the emulated board:
// whole standard output and standard error, exit statuses and timing.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace e2e;
using sim::Bytes;

sim::Step temp(unsigned char low, unsigned char high) {
    return sim::reply({low, high});
}

sim::Step light(unsigned char low, unsigned char high, unsigned char range) {
    return sim::reply({low, high, range});
}

sim::Step short_reply() {
    return sim::reply({0x40});
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Seconds of the day of the first "h:mm:ss" in a line: a record's time, or
// the time in a found line's date ("... :Wed Dec 16 03:23:32 UTC 2026").
int seconds_of_day(const std::string& text) {
    std::smatch m;
    static const std::regex hms("([0-9]{1,2}):([0-9]{2}):([0-9]{2})");
    if (!std::regex_search(text, m, hms)) {
        return -1;
    }
    return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

// Seconds from one line's time of day to a later one's, across a midnight
// between them (none of these runs lasts a day).
int seconds_between(const std::string& earlier, const std::string& later) {
    constexpr int day = 24 * 3600;
    return (seconds_of_day(later) - seconds_of_day(earlier) + day) % day;
}

// Seconds of the logger's clock from the found line, which ends with the
// time of the open, to the line after it; -1 when there is none.
int seconds_after_opening(const std::string& out) {
    const auto lines = lines_of(out);
    if (lines.size() < 4) {
        return -1;
    }
    return seconds_between(lines[2], lines[3]);
}

TEST(Logging, RecordsCarryTheDecodedReplies) {
    sim::Board board;
    board.script({temp(0x40, 0x0B), light(0x10, 0x27, 0x05), temp(0xF8, 0x7F),
                  light(0x00, 0x7D, 0x03), temp(0x00, 0x80), light(0x10, 0x27, 0x00)});
    Logger logger(&board, {});
    ASSERT_TRUE(logger.wait_for_records(3));
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));
    EXPECT_OUTPUT(logger.out(), concat({startup_lines(),
                                        {"{TS}22,5;" + degrees_celsius + ";10000;ok;",
                                         "{TS}255,9;" + degrees_celsius + ";128000;err;",
                                         "{TS}256,0;" + degrees_celsius + ";-1;ok;", ""}}));
    EXPECT_EQ(logger.err(), "");
    EXPECT_EQ(commands_sent(board), "TLTLTL");
    EXPECT_TRUE(eventually([&] { return board.handles_closed() == 1; }, 2s));
}

TEST(Logging, LinesReachAPipeOneWholeLineAtATime) {
    sim::Board board;
    Logger logger(&board, {});
    ASSERT_TRUE(logger.wait_for_records(3));
    logger.signal(SIGTERM);
    ASSERT_TRUE(exited_with(logger.wait_exit(), 15));
    std::vector<Clock::time_point> arrivals;
    for (const Chunk& chunk : logger.out_chunks()) {
        if (!chunk.text.empty() && std::isdigit(static_cast<unsigned char>(chunk.text[0])) != 0) {
            EXPECT_EQ(count_records(chunk.text), 1) << "chunk: " << chunk.text;
            EXPECT_EQ(chunk.text.back(), '\n');
            arrivals.push_back(chunk.at);
        }
    }
    ASSERT_EQ(arrivals.size(), 3U);
    // Each line leaves the process when it is made, a sampling interval apart.
    EXPECT_GT(arrivals[1] - arrivals[0], 800ms);
    EXPECT_GT(arrivals[2] - arrivals[1], 800ms);
}

TEST(Failures, CostTheirCycleAndTheCountStartsAgainAfterASuccess) {
    sim::Board board;
    board.script({short_reply(),                               // 1
                  sim::withhold(),                             // 2
                  sim::fail_write(),                           // 3
                  temp(0x40, 0x0B), sim::reply({0x10, 0x27}),  // 4: short light reply
                  temp(0x40, 0x0B), light(0x10, 0x27, 0x05),   // record
                  temp(0x40, 0x0B), sim::withhold(),           // 1
                  temp(0x40, 0x0B), sim::fail_write(),         // 2
                  short_reply(), short_reply(),                // 3, 4
                  temp(0x00, 0x80), light(0xFF, 0xFF, 0x01)}); // record
    // A long interval: the waits after failures are five seconds regardless.
    Logger logger(&board, {.args = {"60"}, .speed = "x20"});
    ASSERT_TRUE(logger.wait_for_records(2, 30s)) << logger.out();
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));
    EXPECT_OUTPUT(logger.out(), concat({startup_lines(),
                                        {"{TS}22,5;" + degrees_celsius + ";10000;ok;",
                                         "{TS}256,0;" + degrees_celsius + ";7864200;err;", ""}}));
    EXPECT_EQ(logger.err(), "");
    // A failed temperature exchange is followed by the next cycle's, never by light.
    EXPECT_EQ(commands_sent(board), "TTTTLTLTLTLTTTL");

    // Four failed cycles: three 5 s waits, a 2 s time-out, the fourth wait.
    // Without the time-out it would be 20, with a fifth wait 27; the room
    // between is for a loaded machine, whose stalls the sped-up clock
    // lengthens twentyfold.
    const int waited = seconds_after_opening(logger.out());
    EXPECT_GE(waited, 22);
    EXPECT_LE(waited, 26);
}

TEST(Reconnection, FiveFailedCyclesCloseWaitAndReopen) {
    sim::Board board;
    board.script({short_reply(), short_reply(), short_reply(), short_reply(), short_reply(),
                  temp(0x18, 0x00), light(0x00, 0x00, 0x04)});
    Logger logger(&board, {.speed = "x20"});
    ASSERT_TRUE(logger.wait_for_records(1, 30s)) << logger.out();
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));
    EXPECT_OUTPUT(logger.out(), concat({startup_lines(),
                                        reconnection_lines(),
                                        startup_lines(),
                                        {"{TS}0,1;" + degrees_celsius + ";0;ok;", ""}}));
    EXPECT_EQ(logger.err(), "");
    EXPECT_EQ(board.handles_opened(), 2);
    EXPECT_TRUE(eventually([&] { return board.handles_closed() == 2; }, 2s));

    // Five failed cycles with their 5 s waits, then the 10 s before reopening.
    // A sixth wait would make it 40, no wait before reopening 25.
    const int waited = seconds_after_opening(logger.out());
    EXPECT_GE(waited, 35);
    EXPECT_LE(waited, 39);
}

TEST(Reconnection, BoardUnpluggedForGoodEndsWithNotFound) {
    sim::Board board;
    Logger logger(&board, {.speed = "x20"});
    ASSERT_TRUE(logger.wait_for_records(1));
    board.unplug();
    const auto status = logger.wait_exit(30s);
    EXPECT_TRUE(exited_with(status, 17));
    EXPECT_OUTPUT(
        logger.out(),
        concat({startup_lines(), {"{RECORD}"}, reconnection_lines(), search_lines(), {""}}));
    EXPECT_EQ(logger.err(), not_found_message);
}

TEST(Reconnection, BoardPluggedBackDuringTheWaitIsReopened) {
    sim::Board board;
    Logger logger(&board, {.speed = "x10"});
    ASSERT_TRUE(logger.wait_for_records(1));
    board.unplug();
    ASSERT_TRUE(eventually([&] { return board.handles_closed() == 1; }, 20s));
    board.plug();
    ASSERT_TRUE(logger.wait_for_records(2, 10s)) << logger.out();
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));
    EXPECT_OUTPUT(logger.out(), concat({startup_lines(),
                                        {"{RECORD}"},
                                        reconnection_lines(),
                                        startup_lines(),
                                        {"{RECORD}", ""}}));
    EXPECT_EQ(logger.err(), "");
}

struct FatalCase {
    const char* name;
    std::function<void(sim::Board&)> setup;
    std::vector<std::string> out;
    std::string err;
};

class Fatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(Fatal, OpenerFailureEndsWithItsMessageAndStatus17) {
    const FatalCase& c = GetParam();
    sim::Board board(false);
    c.setup(board);
    Logger logger(&board, {});
    EXPECT_TRUE(exited_with(logger.wait_exit(), 17));
    EXPECT_OUTPUT(logger.out(), c.out);
    EXPECT_EQ(logger.err(), c.err);
    EXPECT_EQ(commands_sent(board), "");
}

INSTANTIATE_TEST_SUITE_P(
    Opener, Fatal,
    ::testing::Values(FatalCase{"NoDevice", [](sim::Board&) {}, concat({search_lines(), {""}}),
                                not_found_message},
                      FatalCase{"OnlyOtherDevices",
                                [](sim::Board& b) {
                                    b.add_other_device(2, 0x04d8, 0x000d);
                                    b.add_other_device(3, 0x04d9, 0x000c);
                                },
                                concat({search_lines(), {""}}), not_found_message},
                      FatalCase{"ConfigurationRefused",
                                [](sim::Board& b) {
                                    b.fail_configuration(true);
                                    b.plug();
                                },
                                concat({search_lines(), {found_piece}}),
                                "Fatal error> Error setting USB configuration.\n\n"},
                      FatalCase{
                          "ClaimRefused",
                          [](sim::Board& b) {
                              b.fail_claim(true);
                              b.plug();
                          },
                          concat({search_lines(), {found_piece}}),
                          "Fatal error> Claim failed-- the USB PICDEM FS USB is in use by another "
                          "driver.\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fatal, NoUsbDeviceFileSystemEndsWithNotFound) {
    Logger logger(nullptr, {.env = {"USB_DEVFS_PATH=/nonexistent"}});
    EXPECT_TRUE(exited_with(logger.wait_exit(), 17));
    EXPECT_OUTPUT(logger.out(), concat({search_lines(), {""}}));
    EXPECT_EQ(logger.err(), not_found_message);
}

const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

TEST(Privilege, OrdinaryUserIsRefusedBeforeAnyOutput) {
    sim::Board board;
    Logger logger(&board, {.wrapper = as_nobody});
    EXPECT_TRUE(exited_with(logger.wait_exit(), 17));
    EXPECT_EQ(logger.out(), "");
    EXPECT_EQ(logger.err(), "Fatal error> This program must be run as root, or made setuid root\n");
}

// A set-user-id root copy of the logger, started by an ordinary user.
class SetUserId : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::path(PICDEM_LOGGER_PATH).parent_path() /
               ("setuid-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "devfs" / "001");
        program_ = (dir_ / "picdem-logger").string();
        std::filesystem::copy_file(PICDEM_LOGGER_PATH, program_);
        ASSERT_EQ(chmod(program_.c_str(), 04755), 0);
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        // A folder that looks like a bus holding the board: a device file
        // the logger would open read-write as root if it listened.
        std::ofstream device(dir_ / "devfs" / "001" / "005", std::ios::binary);
        const unsigned char descriptor[] = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0xD8,
                                            0x04, 0x0C, 0x00, 0x00, 0x01, 0x01, 0x02, 0x00, 0x01};
        device.write(reinterpret_cast<const char*>(descriptor), sizeof descriptor);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
    }
    [[nodiscard]] std::string devfs() const {
        return (dir_ / "devfs").string();
    }

    std::filesystem::path dir_;
    std::string program_;
};

TEST_F(SetUserId, OrdinaryUserPassesThePrivilegeTest) {
    Logger logger(nullptr, {.wrapper = as_nobody, .program = program_});
    EXPECT_TRUE(exited_with(logger.wait_exit(), 17));
    EXPECT_OUTPUT(logger.out(), concat({search_lines(), {""}}));
    EXPECT_EQ(logger.err(), not_found_message);
}

TEST_F(SetUserId, UsbDevfsPathOfTheCallerIsIgnored) {
    Logger logger(nullptr, {.env = {"USB_DEVFS_PATH=" + devfs(), "USB_DEBUG=9"},
                            .wrapper = as_nobody,
                            .program = program_});
    EXPECT_TRUE(exited_with(logger.wait_exit(), 17));
    EXPECT_OUTPUT(logger.out(), concat({search_lines(), {""}}));
    EXPECT_EQ(logger.err(), not_found_message);
}

TEST_F(SetUserId, RootStartingItStillHonoursUsbDevfsPath) {
    // Shows that the folder above would be scanned when nothing guards it.
    Logger logger(nullptr, {.env = {"USB_DEVFS_PATH=" + devfs()}});
    EXPECT_TRUE(exited_with(logger.wait_exit(), 17));
    EXPECT_OUTPUT(logger.out(), concat({search_lines(), {found_piece}}));
}

struct IntervalCase {
    const char* name;
    std::vector<std::string> args;
    int seconds;
};

class Interval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(Interval, RecordsFollowEachOtherOneIntervalApart) {
    const IntervalCase& c = GetParam();
    sim::Board board;
    // At twice the speed a stall of the loaded machine of up to a second
    // stays within the bound below; an interval read one second too long
    // or too short still falls outside it.
    Logger logger(&board, {.args = c.args, .speed = "x2"});
    ASSERT_TRUE(logger.wait_for_records(4, 60s)) << logger.out();
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));
    EXPECT_EQ(logger.err(), "");
    const auto lines = records(logger.out());
    // Three waits, each the interval plus the cycle's work (tens of
    // milliseconds of real time, sped up with the clock).
    const int span = seconds_between(lines[0], lines[3]);
    EXPECT_GE(span, 3 * c.seconds);
    EXPECT_LE(span, 3 * c.seconds + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Interval,
    ::testing::Values(IntervalCase{"None", {}, 1}, IntervalCase{"Zero", {"0"}, 1},
                      IntervalCase{"Negative", {"-5"}, 1}, IntervalCase{"Word", {"abc"}, 1},
                      IntervalCase{"Empty", {""}, 1}, IntervalCase{"Option", {"-h", "--help"}, 1},
                      IntervalCase{"Two", {"2", "9"}, 2}, IntervalCase{"Ten", {"10"}, 10},
                      IntervalCase{"Suffix", {"15s"}, 15}, IntervalCase{"Decimal", {"2.5"}, 2},
                      IntervalCase{"Blank", {" 7"}, 7}, IntervalCase{"Plus", {"+4"}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Interval, TooLargeANumberWaitsAndStillEndsOnASignal) {
    sim::Board board;
    Logger logger(&board, {.args = {"99999999999999999999"}, .speed = "x1000"});
    ASSERT_TRUE(logger.wait_for_records(1));
    std::this_thread::sleep_for(500ms); // 500 s of the logger's time
    EXPECT_EQ(count_records(logger.out()), 1);
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));
}

struct SignalCase {
    const char* name;
    int sig;
    int status;
};

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndTheSamplingWaitAtOnceAndCloseTheBoard) {
    sim::Board board;
    // A wait run out would take 100 s.
    Logger logger(&board, {.args = {"100"}});
    ASSERT_TRUE(logger.wait_for_records(1));
    const auto sent = Clock::now();
    logger.signal(GetParam().sig);
    EXPECT_TRUE(exited_with(logger.wait_exit(), GetParam().status));
    EXPECT_LT(Clock::now() - sent, ending_room);
    EXPECT_OUTPUT(logger.out(), concat({startup_lines(), {"{RECORD}", ""}}));
    EXPECT_EQ(logger.err(), "");
    EXPECT_TRUE(eventually([&] { return board.handles_closed() == 1; }, 2s));
    EXPECT_EQ(board.handles_opened(), 1);
}

TEST_P(Signals, DuringAWithheldReplyWaitForTheTimeOutThenEnd) {
    sim::Board board;
    board.script({sim::withhold()});
    Logger logger(&board, {});
    ASSERT_TRUE(eventually([&] { return commands_sent(board) == "T"; }, 5s));
    const auto sent = Clock::now();
    logger.signal(GetParam().sig);
    EXPECT_TRUE(exited_with(logger.wait_exit(), GetParam().status));
    // The read's 2 s time-out; the failed cycle's wait would add 5 s.
    EXPECT_LT(Clock::now() - sent, 2s + ending_room);
    // The reading ran to its end; no further step began.
    EXPECT_OUTPUT(logger.out(), concat({startup_lines(), {""}}));
    EXPECT_EQ(commands_sent(board), "T");
    EXPECT_TRUE(eventually([&] { return board.handles_closed() == 1; }, 2s));
}

TEST_P(Signals, EndTheReconnectionWaitWithNothingToClose) {
    sim::Board board;
    board.script({short_reply(), short_reply(), short_reply(), short_reply(), short_reply()});
    // At this speed the five failed cycles take 12.5 s and the reconnection
    // wait, which a fault would run out, 5 s.
    Logger logger(&board, {.speed = "x2"});
    ASSERT_TRUE(eventually([&] { return board.handles_closed() == 1; }, 30s));
    const auto sent = Clock::now();
    logger.signal(GetParam().sig);
    EXPECT_TRUE(exited_with(logger.wait_exit(), GetParam().status));
    EXPECT_LT(Clock::now() - sent, ending_room);
    EXPECT_OUTPUT(logger.out(), concat({startup_lines(), {""}}));
    EXPECT_EQ(board.handles_opened(), 1);
    EXPECT_EQ(board.handles_closed(), 1);
}

TEST_P(Signals, EndTheOpenerWithoutGoingOn) {
    // umockdev holds signals back while it emulates an ioctl, so the signal
    // takes effect when the stalled configuration request returns.
    sim::Board board(false);
    constexpr auto stall = 1500ms;
    board.stall_configuration(stall);
    board.plug();
    Logger logger(&board, {});
    ASSERT_TRUE(logger.wait_for(
        [](const std::string& out) { return out.find("# Found") != std::string::npos; }));
    const auto sent = Clock::now();
    logger.signal(GetParam().sig);
    EXPECT_TRUE(exited_with(logger.wait_exit(), GetParam().status));
    EXPECT_LT(Clock::now() - sent, stall + ending_room);
    EXPECT_OUTPUT(logger.out(), concat({search_lines(), {found_piece}}));
    EXPECT_EQ(commands_sent(board), "");
}

INSTANTIATE_TEST_SUITE_P(Termination, Signals,
                         ::testing::Values(SignalCase{"Hup", SIGHUP, 0},
                                           SignalCase{"Quit", SIGQUIT, 3},
                                           SignalCase{"Term", SIGTERM, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Signals, InterruptKeepsItsDefaultAction) {
    sim::Board board;
    Logger logger(&board, {.args = {"100"}});
    ASSERT_TRUE(logger.wait_for_records(1));
    logger.signal(SIGINT);
    const auto status = logger.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGINT);
}

} // namespace
