// SPDX-License-Identifier: MIT
// The promises of picdem-log serve's man page on its command line: SIGTERM,
// SIGINT and SIGHUP end it within 2 s with status 0, also with event
// streams open, a client in the middle of its request and the log still
// being read; where it listens and what it says about it; status 2 for an
// address or a log it cannot use.
#include "tests/follow/log_files.h"
#include "tests/serve/serve_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class EndingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        use_time_zone("Europe/Berlin");
        std::string text;
        make_records(1797591600, 1000, 10, 5, text);
        append(log_, text);
    }

    TempFolder folder_;
    std::string log_ = folder_.path("temp.log");
};

TEST_F(EndingTest, EachStopSignalEndsItWithinTwoSecondsWhileClientsHangOn) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ServeProcess server({log_});
        std::vector<std::unique_ptr<EventStream>> streams;
        streams.reserve(3);
        for (int i = 0; i < 3; ++i) {
            streams.push_back(std::make_unique<EventStream>(server.port()));
        }
        ASSERT_TRUE(wait_until(
            [&] { return streams.back()->text().find("retry:") != std::string::npos; }, 5s));
        // A client in the middle of its request, and one that never sends.
        const int midway = connect_to(server.port());
        send(midway, "GET /api/series?poi", 19, MSG_NOSIGNAL);
        const int silent = connect_to(server.port());
        std::this_thread::sleep_for(200ms);
        const auto start = std::chrono::steady_clock::now();
        kill(server.pid(), signal);
        const int status = server.wait_for_exit(2000ms);
        EXPECT_EQ(status, 0) << strsignal(signal);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << strsignal(signal);
        close(midway);
        close(silent);
    }
}

TEST_F(EndingTest, SigtermWhileTheLogIsReadEndsItToo) {
    // About 60 MB of log: well over 2 s to read on a slow machine.
    std::string text;
    make_records(1797600000, 1500000, 1, 6, text);
    append(log_, text);
    ChildProcess child;
    child.start({PICDEM_LOG, "serve", "--listen", "127.0.0.1:0", log_}, folder_.path("out"));
    // Once it reads the log, its handler of the signals is in place.
    const std::string fds = "/proc/" + std::to_string(child.pid()) + "/fd";
    ASSERT_TRUE(wait_until(
        [&] {
            std::error_code error;
            for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
                if (std::filesystem::read_symlink(fd.path(), error) == log_) {
                    return true;
                }
            }
            return false;
        },
        10s));
    const auto start = std::chrono::steady_clock::now();
    kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.wait_for_exit(2000ms), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(read_file(folder_.path("out")).find("serving on"), std::string::npos)
        << "the reading ended before the signal: the test proves nothing";
}

TEST_F(EndingTest, AnAddressOtherThanLoopbackIsSaidToHaveNoLogin) {
    ServeProcess loopback({log_});
    EXPECT_EQ(loopback.output(),
              "picdem-log: serving on http://127.0.0.1:" + std::to_string(loopback.port()) + "/\n");
    ServeProcess any({log_}, "0.0.0.0:0");
    const std::string said = any.output();
    EXPECT_NE(said.find("picdem-log serve: 0.0.0.0 is not a loopback address, and the page has "
                        "no login"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("reverse proxy with authentication"), std::string::npos) << said;
    EXPECT_EQ(http_get(any.port(), "/api/latest").status, 200);
    ServeProcess six({log_}, "[::1]:0");
    EXPECT_NE(six.output().find("serving on http://[::1]:"), std::string::npos);
    EXPECT_EQ(six.output().find("loopback"), std::string::npos);
}

TEST_F(EndingTest, AnAddressOrALogItCannotUseEndsItWithStatusTwo) {
    mkfifo(folder_.path("fifo").c_str(), 0600);
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--listen", "localhost:8470", log_}, "--listen: not ADDRESS:PORT"},
        {{"--listen", "127.0.0.1:65536", log_}, "--listen: not ADDRESS:PORT"},
        {{"--listen", "127.0.0.1", log_}, "--listen: not ADDRESS:PORT"},
        {{"--listen", "::1:8470", log_}, "--listen: not ADDRESS:PORT"},
        {{"--listen", "192.0.2.1:8470", log_}, "cannot listen on 192.0.2.1:8470"},
        {{"--allow-host", "picdem.example.net:443", log_}, "--allow-host: not a host name"},
        {{"--allow-host", "", log_}, "--allow-host: not a host name"},
        {{"--allow-host", "evil.example, picdem.example.net", log_},
         "--allow-host: not a host name"},
        {{folder_.path("fifo")}, "is not a regular file"},
        {{folder_.path("")}, "is not a regular file"},
        {{}, "serve needs the log to read"},
        {{log_, folder_.path("other.log")}, "serve reads one log and its rotated copies, not also"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{PICDEM_LOG, "serve"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = run_program(argv);
        EXPECT_EQ(run.status, 2) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // The log and its copies named, as a shell's temp.log* names them.
    append(log_ + ".1", "");
    ServeProcess copies({log_ + ".1", log_});
    EXPECT_EQ(get_json(copies.port(), "/api/latest")["last_utc"], (1797591600 + 9990) * 1000LL);
}

} // namespace
