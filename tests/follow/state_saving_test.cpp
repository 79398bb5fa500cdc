// SPDX-License-Identifier: MIT
// A full disk under the state file is a fault to wait out, at the start as
// while following: the follower goes on forwarding, tries to save the state
// again, and says once that it cannot and once that it can again.
#include "logtool/follow/state.h"
#include "tests/feeds/servers.h"
#include "tests/follow/log_files.h"
#include "tests/logtool/support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t day = 1797206400; // 2026-12-14 00:00:00 UTC
// Each wait is for something that takes a second or two.
constexpr auto fault_limit = 30s;

// A tmpfs of 64 KiB that the test mounts on a folder and fills.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(std::string folder) : folder_(std::move(folder)) {
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=64k,mode=0700") == 0;
        error_ = mounted_ ? "" : std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // "" once mounted, else why not.
    [[nodiscard]] const std::string& error() const {
        return error_;
    }

    // Writes a file until not a byte more fits (a page: tmpfs gives no less).
    void fill() const {
        const int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const std::string page(4096, 'x');
        // 16 pages fill it; the bound is for one that would not fill.
        for (int i = 0; i < 64 && write(fd, page.data(), page.size()) > 0; ++i) {
        }
        close(fd);
    }

    void make_room() const {
        unlink(filler().c_str());
    }

  private:
    [[nodiscard]] std::string filler() const {
        return folder_ + "/filler";
    }

    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

// The records that the state file holds for the Prometheus sink, -1 while
// it holds none.
std::int64_t saved_records(const std::string& path) {
    std::string problem;
    const auto state = read_state(path, problem);
    if (!state || !state->contains("prometheus")) {
        return -1;
    }
    return state->at("prometheus").records_total;
}

struct Outage {
    const char* what;
    bool full_at_start;
};

TEST(StateSaving, AFullDiskIsWaitedOutAndSaidOnce) {
    ASSERT_EQ(geteuid(), 0U) << "the test mounts a file system";
    use_time_zone("UTC");
    const Outage outages[] = {{"full at the start", true}, {"full while following", false}};
    for (const Outage& outage : outages) {
        const TempFolder folder;
        ASSERT_EQ(mkdir(folder.path("small").c_str(), 0700), 0);
        const SmallFileSystem disk(folder.path("small"));
        ASSERT_EQ(disk.error(), "") << "cannot mount a tmpfs";
        const std::string state = folder.path("small/follow.state");
        const std::string textfile = folder.path("picdem.prom");
        const std::string log =
            folder.write_file("temp.log", "# HOSTNAME: labbox\n" + lines_from(day, 5));
        if (outage.full_at_start) {
            disk.fill();
        }
        ChildProcess follower;
        follower.start({PICDEM_LOG, "follow", "--from-start", "--state", state,
                        "--prometheus.file=" + textfile, log},
                       folder.path("follower.out"));
        int ended = -1;
        const auto forwarded = [&](int records) {
            const std::string counted =
                "picdem_records_total{host=\"labbox\"} " + std::to_string(records) + "\n";
            return wait_until(
                [&] {
                    ended = follower.wait_for_exit(0ms);
                    return ended != -1 || read_file(textfile).find(counted) != std::string::npos;
                },
                fault_limit);
        };
        EXPECT_TRUE(forwarded(5)) << outage.what;
        ASSERT_EQ(ended, -1) << outage.what << ": " << read_file(folder.path("follower.out"));
        if (!outage.full_at_start) {
            EXPECT_TRUE(wait_until([&] { return saved_records(state) == 5; }, fault_limit));
            disk.fill();
        }
        // Each batch is a state that cannot be saved, and the sink writes a
        // batch a second at most: the saves of all but the last are tried
        // before the disk has room again.
        for (int more = 1; more <= 3; ++more) {
            append(log, lines_from(day + 5L * more, 5));
            EXPECT_TRUE(forwarded(5 + 5 * more)) << outage.what;
            ASSERT_EQ(ended, -1) << outage.what << ": " << read_file(folder.path("follower.out"));
        }
        disk.make_room();
        EXPECT_TRUE(wait_until([&] { return saved_records(state) == 20; }, fault_limit))
            << outage.what;
        EXPECT_EQ(follower.stop(SIGTERM), 0) << outage.what;
        const std::string said = read_file(folder.path("follower.out"));
        EXPECT_EQ(occurrences(said, "picdem-log follow: the state file: cannot write " + state +
                                        ".XXXXXX: No space left on device; trying again until "
                                        "it works\n"),
                  1)
            << outage.what << ": " << said;
        EXPECT_EQ(occurrences(said, "the state file: cannot"), 1) << outage.what << ": " << said;
        EXPECT_EQ(occurrences(said, "picdem-log follow: the state file: saved again\n"), 1)
            << outage.what << ": " << said;
    }
}

} // namespace
