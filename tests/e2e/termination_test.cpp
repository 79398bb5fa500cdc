// SPDX-License-Identifier: MIT
// The logger's end and its output under hostile conditions: a standard
// output that blocks or fails, inherited signal settings, signals at the
// narrowest moments, and a host that changes its time zone.
#include "tests/e2e/harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// A private folder, removed with everything in it at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "picdem-term.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Light replies that the host read: one for every cycle whose readings
// both succeeded.
int delivered_light_replies(const sim::Board& board) {
    const auto exchanges = board.exchanges();
    return static_cast<int>(std::count_if(exchanges.begin(), exchanges.end(), [](const auto& e) {
        return e.command == 'L' && e.kind == sim::Exchange::reply && !e.delivered.empty();
    }));
}

int commands_sent(const sim::Board& board, unsigned char command) {
    const auto exchanges = board.exchanges();
    return static_cast<int>(std::count_if(exchanges.begin(), exchanges.end(),
                                          [&](const auto& e) { return e.command == command; }));
}

// Every line whole: a comment or a record, and the text ends in a newline.
::testing::AssertionResult only_whole_lines(const std::string& text) {
    if (!text.empty() && text.back() != '\n') {
        return ::testing::AssertionFailure()
               << "ends in a torn line: " << text.substr(text.rfind('\n') + 1);
    }
    for (const std::string& line : lines_of(text)) {
        if (line.empty() || (line[0] != '#' && count_records(line + "\n") != 1)) {
            return ::testing::AssertionFailure() << "not a whole line: \"" << line << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

// A pipe that the logger writes into and nobody reads until the test says
// so; the test keeps both ends through one descriptor of a named pipe.
struct StalledPipe {
    TempDir dir;
    fs::path path = dir.path / "out";
    int fd = -1;
    std::string drained;
    StalledPipe() {
        if (mkfifo(path.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo");
        }
        fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~StalledPipe() {
        close(fd);
    }
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;

    std::string& drain() {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            drained.append(buffer, static_cast<std::size_t>(n));
        }
        return drained;
    }
    // Fills the pipe with comment lines until not one more fits.
    void fill() const {
        static constexpr char filler[] = "# filler\n";
        while (write(fd, filler, sizeof filler - 1) > 0) {
        }
    }
};

TEST(BlockedOutput, TerminationEndsAWriteThatHasNotBegun) {
    for (const auto& [sig, status] : {std::pair{SIGTERM, 15}, {SIGHUP, 0}, {SIGQUIT, 3}}) {
        SCOPED_TRACE(strsignal(sig));
        sim::Board board;
        StalledPipe out;
        Logger logger(&board, {.stdout_to = Options::file, .stdout_path = out.path.string()});
        ASSERT_TRUE(eventually([&] { return count_records(out.drain()) >= 1; }, 10s))
            << out.drained;
        out.fill();
        // The next cycle reads the board, then its record waits for room that
        // never comes, and no further cycle begins.
        std::this_thread::sleep_for(2500ms);
        const int replies = delivered_light_replies(board);
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(delivered_light_replies(board), replies) << "the logger is not blocked";

        logger.signal(sig);
        EXPECT_TRUE(exited_with(logger.wait_exit(), status));
        // The emulator learns of the close from its socket, which may be
        // after the logger's exit status is known.
        EXPECT_TRUE(eventually([&] { return board.handles_closed() == 1; }, 2s));
        const std::string text = out.drain();
        EXPECT_TRUE(only_whole_lines(text)) << text;
        EXPECT_EQ(count_records(text), replies - 1) << "the blocked record is given up whole";
        EXPECT_EQ(logger.err(), "");
    }
}

// systemd and many launchers start their children with SIGPIPE ignored.
TEST(InheritedSignals, SigpipeEndsTheLoggerWhoseReaderHasGone) {
    for (const char* setting : {"--ignore-signal=PIPE", "--block-signal=PIPE"}) {
        sim::Board board;
        Logger logger(&board, {.wrapper = {"env", setting}, .stdout_to = Options::reader_gone});
        const auto status = logger.wait_exit(5s);
        ASSERT_TRUE(status.has_value()) << setting << ": still running";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE) << setting;
    }
}

// A small file system of its own, unmounted at the end.
struct SmallFileSystem {
    TempDir dir;
    bool mounted = false;
    int error = 0;
    SmallFileSystem() {
        mounted = mount("picdem-test", dir.path.c_str(), "tmpfs", 0, "size=256k") == 0;
        error = mounted ? 0 : errno;
    }
    ~SmallFileSystem() {
        if (mounted) {
            umount2(dir.path.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
};

// Takes every free block of the file system at path's folder.
void fill_file_system(const fs::path& filler) {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    static const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
}

TEST(FullDisk, LostRecordsAreReportedOnceWhenTheyStartAndOnceWhenTheyEnd) {
    SmallFileSystem disk;
    if (!disk.mounted) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk.error);
    }
    const fs::path log = disk.dir.path / "log";
    const fs::path filler = disk.dir.path / "filler";
    std::ofstream{log}.close();
    sim::Board board;
    // Appended like a service's log, so that the test can add to it too.
    Logger logger(&board, {.env = {"PICDEM_TEST_LOG=" + log.string()},
                           .wrapper = {"sh", "-c", R"(exec "$0" "$@" >>"$PICDEM_TEST_LOG")"}});
    ASSERT_TRUE(eventually([&] { return count_records(read_file(log)) >= 1; }, 10s));

    // Room for less than a record in the log's last block, and none beyond.
    {
        const auto size = static_cast<std::size_t>(fs::file_size(log));
        const std::size_t room = 4096 - size % 4096;
        const std::size_t pad = room > 40 ? room - 20 : room + 4096 - 20;
        std::ofstream(log, std::ios::app) << '#' << std::string(pad - 2, '-') << '\n';
    }
    fill_file_system(filler);
    const std::string failing = "Warning> cannot write records: No space left on device\n";
    ASSERT_TRUE(eventually([&] { return logger.err() == failing; }, 10s)) << logger.err();
    const int replies = delivered_light_replies(board);
    ASSERT_TRUE(eventually([&] { return delivered_light_replies(board) >= replies + 2; }, 10s));

    fs::remove(filler);
    const std::regex again("Warning> writing records again, ([0-9]+) records? lost\n");
    std::smatch found;
    std::string err;
    ASSERT_TRUE(eventually(
        [&] {
            err = logger.err();
            return err.size() > failing.size();
        },
        10s));
    const std::string second = err.substr(failing.size());
    ASSERT_TRUE(err.starts_with(failing) && std::regex_match(second, found, again)) << err;
    const int records_now = count_records(read_file(log));
    ASSERT_TRUE(eventually([&] { return count_records(read_file(log)) > records_now; }, 10s));
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));

    const std::string text = read_file(log);
    EXPECT_TRUE(only_whole_lines(text)) << text;
    const int lost = std::stoi(found[1]);
    EXPECT_GE(lost, 1);
    EXPECT_EQ(count_records(text) + lost, delivered_light_replies(board))
        << "every reading is in the log or counted as lost";
    EXPECT_EQ(logger.err(), err) << "one line when it starts, one when it ends";
}

// A wrapper that adds the shim to the child's preloads.
Options raising_at(const char* moment, Options options) {
    options.env.push_back(std::string("PICDEM_RAISE_AT=") + moment);
    options.env.emplace_back("PICDEM_TEST_SHIM=" RAISE_SHIM_PATH);
    options.wrapper = {"sh", "-c", R"(LD_PRELOAD="$PICDEM_TEST_SHIM:$LD_PRELOAD" exec "$0" "$@")"};
    return options;
}

TEST(SignalWindows, SignalNotedJustBeforeTheReconnectionCloseEndsTheLoggerAtOnce) {
    sim::Board board;
    board.script(std::vector<sim::Step>(5, sim::fail_write()));
    Logger logger(&board, raising_at("close", {.speed = "x10"}));
    const auto status = logger.wait_exit(20s);
    EXPECT_TRUE(exited_with(status, 15));
    EXPECT_OUTPUT(logger.out(), [] {
        auto lines = startup_lines();
        lines.emplace_back("");
        return lines;
    }());
    EXPECT_EQ(board.handles_opened(), 1);
    EXPECT_TRUE(eventually([&] { return board.handles_closed() == 1; }, 2s));
    EXPECT_EQ(commands_sent(board, 'T'), 5);
}

TEST(SignalWindows, SignalWhileTheTimeStampIsBuiltStartsNoReading) {
    sim::Board board;
    Logger logger(&board, raising_at("timestamp", {}));
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));
    EXPECT_EQ(commands_sent(board, 'T'), 0);
    EXPECT_TRUE(eventually([&] { return board.handles_closed() == 1; }, 2s));
    EXPECT_OUTPUT(logger.out(), [] {
        auto lines = startup_lines();
        lines.emplace_back("");
        return lines;
    }());
}

// Seconds by which a record's local time stamp is ahead of the clock.
long zone_offset(const std::string& record, std::time_t now) {
    static const std::regex stamp_fields(
        "([0-9]+)\\.([0-9]+)\\.([0-9]+);([0-9]+):([0-9]+):([0-9]+);.*");
    std::smatch field;
    if (!std::regex_match(record, field, stamp_fields)) {
        return -1;
    }
    std::tm stamp{};
    stamp.tm_mday = std::stoi(field[1]);
    stamp.tm_mon = std::stoi(field[2]) - 1;
    stamp.tm_year = std::stoi(field[3]) - 1900;
    stamp.tm_hour = std::stoi(field[4]);
    stamp.tm_min = std::stoi(field[5]);
    stamp.tm_sec = std::stoi(field[6]);
    return static_cast<long>(timegm(&stamp) - now);
}

// Rounded to the quarter hour, so that the cycle's delay does not count.
long rounded_offset(const std::string& record, std::time_t now) {
    constexpr long quarter = 900;
    const long offset = zone_offset(record, now);
    return (offset + (offset >= 0 ? quarter / 2 : -quarter / 2)) / quarter * quarter;
}

void replace_zone(const fs::path& zone, const char* source, std::time_t mtime) {
    const std::string data = read_file(fs::path("/usr/share/zoneinfo") / source);
    std::ofstream(zone, std::ios::binary | std::ios::trunc) << data;
    // The C library notices a new zone by the file's modification time.
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, zone.c_str(), times, 0);
}

// False when the kernel says that / is not the root of a mount, as in a
// chroot into a plain folder; true when it cannot say.
bool root_is_mount_point() {
    struct statx root {};
    if (statx(AT_FDCWD, "/", 0, STATX_BASIC_STATS, &root) != 0 ||
        (root.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) {
        return true;
    }
    return (root.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

TEST(Host, ChangeOfTheSystemTimeZoneIsFollowed) {
    // The mounts that hold a chroot's /etc are out of its sight: they may be
    // shared with the host's namespace, which would then see the bind mount
    // too, and unshare cannot make them private from a / that is not one.
    if (!root_is_mount_point()) {
        GTEST_SKIP() << "/ is not a mount point (a chroot): unshare cannot make the mounts "
                        "of the logger's namespace private, and a bind mount over "
                        "/etc/localtime without that could show outside the test";
    }
    TempDir dir;
    const fs::path zone = dir.path / "localtime";
    replace_zone(zone, "Etc/UTC", 1000000000);
    sim::Board board;
    // The host's /etc/localtime in a mount namespace of the logger's own.
    Logger logger(
        &board,
        {.env = {"PICDEM_TEST_ZONE=" + zone.string()},
         .wrapper = {
             "unshare", "--mount", "--propagation", "private", "sh", "-c",
             R"(mount --bind "$PICDEM_TEST_ZONE" /etc/localtime && unset TZ && exec "$0" "$@")"}});
    ASSERT_TRUE(logger.wait_for_records(1)) << logger.out() << logger.err();
    EXPECT_EQ(rounded_offset(records(logger.out()).back(), std::time(nullptr)), 0);

    replace_zone(zone, "Asia/Tokyo", 1000000100);
    const bool followed = logger.wait_for(
        [](const std::string& out) {
            const auto all = records(out);
            return !all.empty() && rounded_offset(all.back(), std::time(nullptr)) == 9L * 3600;
        },
        5s);
    logger.signal(SIGTERM);
    EXPECT_TRUE(exited_with(logger.wait_exit(), 15));
    EXPECT_TRUE(followed) << logger.out();
}

} // namespace
