// SPDX-License-Identifier: MIT
// Requests that a server on a network meets: oversized and malformed ones,
// paths that try to climb out, other methods, many connections at once and
// clients that send a byte a second. Each is answered or cut off, and the
// server goes on answering with its memory flat.
#include "tests/follow/log_files.h"
#include "tests/serve/serve_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// All tests in the suite share one server and one log, created once. A test that leaves the server
// broken therefore shows up in the tests after it too.
class HostileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
#ifdef __SANITIZE_ADDRESS__
        // Memory freed waits in AddressSanitizer's quarantine; without it the
        // server's resident memory shows what it keeps.
        const char* options = std::getenv("ASAN_OPTIONS");
        // Set before the server starts, so that its process sees the changed options. Any options
        // already given are kept in front of the added one.
        setenv("ASAN_OPTIONS",
               (std::string(options != nullptr ? options : "") + ":quarantine_size_mb=0").c_str(),
               1);
#endif
        folder_ = new TempFolder;
        std::string text;
        make_records(1797591600, 20000, 10, 9, text);
        append(folder_->path("temp.log"), text);
        // The server must be deleted before the folder holding the log it reads, which
        // TearDownTestSuite does in that order.
        server_ = new ServeProcess({folder_->path("temp.log")});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }
    static int port() {
        return server_->port();
    }
    static std::string host() {
        return host_line(port());
    }
    // Asks for a 200 with a non-null utc after each hostile step. The step's name appears in any
    // failure, so a step that wedges or kills the server is named.
    static void expect_serving(const std::string& after) {
        const HttpAnswer answer = http_get(port(), "/api/latest");
        EXPECT_EQ(answer.status, 200) << "after " << after;
        EXPECT_FALSE(nlohmann::json::parse(answer.body)["utc"].is_null()) << "after " << after;
    }

    static TempFolder* folder_;
    static ServeProcess* server_;
};

// Null until SetUpTestSuite runs; every test reaches the server only through these.
TempFolder* HostileTest::folder_ = nullptr;
ServeProcess* HostileTest::server_ = nullptr;

TEST_F(HostileTest, EachBadRequestIsRefusedAndTheServerGoesOn) {
    struct Case {
        std::string name;
        std::string request;
        // Status 0 also comes out of parse_answer for a connection that closed with no status
        // line, as the TLS case expects.
        int status; // 0: the connection is closed without one
    };
    const std::string long_name(20000, 'a');
    // Connection: close makes the server end the connection after its answer, so each exchange
    // holds one answer.
    const std::string request_end = " HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n";
    const std::vector<Case> cases = {
        {"oversized address", "GET /api/series?from=" + long_name + request_end, 414},
        {"oversized header",
         "GET / HTTP/1.1\r\n" + host() + "X-Big: " + long_name + "\r\nConnection: close\r\n\r\n",
         431},
        {"many headers",
         "GET / HTTP/1.1\r\n" +
             [] {
                 // 3000 short header lines make the head exceed the header limit through their
                 // number, not their length.
                 std::string many;
                 for (int i = 0; i < 3000; ++i) {
                     many += "X-" + std::to_string(i) + ": 1\r\n";
                 }
                 return many;
             }() +
             "\r\n",
         431},
        {"no method", "/ HTTP/1.1\r\n\r\n", 400},
        {"TLS to plain HTTP",
         std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 0},
        {"no version", "GET /\r\n\r\n", 400},
        {"unknown version", "GET / HTTP/9.9\r\n" + host() + "\r\n", 505},
        {"header without colon", "GET / HTTP/1.1\r\n" + host() + "Broken header\r\n\r\n", 400},
        // The path ends at the NUL: no such path.
        {"NUL in the path", std::string("GET /api/late\0st", 16) + request_end, 404},
        {"climbing out", "GET /../../../../etc/passwd" + request_end, 404},
        {"climbing out encoded", "GET /%2e%2e/%2e%2e/etc/passwd" + request_end, 404},
        {"climbing out of dygraphs", "GET /dygraphs/../../../../etc/passwd" + request_end, 404},
        {"climbing out of dygraphs encoded",
         "GET /dygraphs/%2E%2E%2F%2E%2E%2F%2E%2E%2Fetc%2Fpasswd" + request_end, 404},
        {"a file of dygraphs not served", "GET /dygraphs/dygraph.js" + request_end, 404},
        {"an encoded name of a served file", "GET /page%2ejs" + request_end, 200},
        {"a path with a slash more", "GET //api/latest" + request_end, 404},
        {"a file in the query", "GET /api/series?from=/etc/passwd" + request_end, 400},
        {"an absolute address", "GET http://other.example/api/latest" + request_end, 404},
        {"POST", "POST /api/latest HTTP/1.1\r\n" + host() + "Content-Length: 5\r\n\r\nhello", 405},
        {"PUT", "PUT /page.js HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\nhi", 405},
        {"DELETE", "DELETE /api/latest" + request_end, 405},
        {"OPTIONS", "OPTIONS *" + request_end, 405},
        {"TRACE", "TRACE /" + request_end, 405},
        {"a huge body",
         "POST /api/latest HTTP/1.1\r\n" + host() + "Content-Length: 100000000000\r\n\r\nxx", 405},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = parse_answer(http_exchange(port(), c.request, 5000ms));
        EXPECT_EQ(answer.status, c.status) << c.name << "\n" << answer.headers;
        // Every refused method must name the two the server takes.
        if (answer.status == 405) {
            EXPECT_EQ(answer.header("Allow"), "GET, HEAD") << c.name;
        }
        expect_serving(c.name);
    }
}

TEST_F(HostileTest, AConnectionTakesOneRequestAfterTheOther) {
    // Three requests are sent in one go. The second carries a three-byte body, which must be
    // skipped for the third GET to be read as a request. The last asks to close, which ends the
    // exchange.
    const std::string answers = http_exchange(port(),
                                              "GET /api/latest HTTP/1.1\r\n" + host() +
                                                  "\r\n"
                                                  "GET /api/series?points=2 HTTP/1.1\r\n" +
                                                  host() +
                                                  "Content-Length: 3\r\n\r\nabc"
                                                  "GET /page.css HTTP/1.1\r\n" +
                                                  host() + "Connection: close\r\n\r\n",
                                              5000ms, true);
    std::size_t count = 0;
    // Searching again from at + 1 counts each status line once.
    for (std::size_t at = answers.find("HTTP/1.1 200 OK"); at != std::string::npos;
         at = answers.find("HTTP/1.1 200 OK", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3U) << answers;
}

TEST_F(HostileTest, HeadHasTheHeadersOnly) {
    const HttpAnswer answer = parse_answer(http_exchange(
        port(), "HEAD /api/latest HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_TRUE(answer.body.empty());
}

TEST_F(HostileTest, ManyConnectionsAtOnceAndItAnswersAfterwards) {
    const long before = resident_kb(server_->pid());
    // Two rounds, so that memory kept from the first round and not reused shows as growth in the
    // second.
    for (int round = 0; round < 2; ++round) {
        std::vector<int> sockets;
        for (int i = 0; i < 300; ++i) {
            const int fd = connect_to(port());
            if (fd >= 0) {
                sockets.push_back(fd);
            }
        }
        // Half of them start a request and stop.
        for (std::size_t i = 0; i < sockets.size(); i += 2) {
            send(sockets[i], "GET /api/ser", 12, MSG_NOSIGNAL);
        }
        for (const int fd : sockets) {
            close(fd);
        }
        // And a burst of the largest answers.
        std::vector<std::thread> clients;
        clients.reserve(16);
        // 16 threads making 10 requests each give 160 of the largest answers a round, 320 over
        // both rounds.
        for (int i = 0; i < 16; ++i) {
            clients.emplace_back([] {
                for (int request = 0; request < 10; ++request) {
                    http_get(port(), "/api/series?points=5000");
                }
            });
        }
        for (std::thread& client : clients) {
            client.join();
        }
        // The server may still be busy with the closed sockets, so it has up to 15 s to answer
        // again before the memory is read.
        ASSERT_TRUE(wait_until([] { return http_get(port(), "/api/latest").status == 200; }, 15s))
            << "round " << round;
    }
    const long after = resident_kb(server_->pid());
    // Flat, with room for the allocator's caches and the threads' stacks:
    // 320 answers of about 200 kB each kept would be 64 MB.
    EXPECT_LT(after - before, 48 * 1024) << before << " kB before, " << after << " kB after";
}

TEST_F(HostileTest, ClientsThatSendAByteASecondHoldUpNoOther) {
    std::vector<std::thread> slow;
    slow.reserve(4);
    for (int i = 0; i < 4; ++i) {
        slow.emplace_back([] {
            const int fd = connect_to(port());
            // Six bytes at one a second keep each slow client connected for about six seconds,
            // spanning the checks below.
            const std::string request = "GET /a";
            for (const char c : request) {
                // A failed send means the server cut the connection, which ends that client early.
                if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
                    break;
                }
                std::this_thread::sleep_for(1s);
            }
            close(fd);
        });
    }
    // Meanwhile every other request is answered at once.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(500ms);
        const auto start = std::chrono::steady_clock::now();
        expect_serving("a slow client");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    for (std::thread& client : slow) {
        client.join();
    }
}

TEST_F(HostileTest, EventStreamsAreBounded) {
    std::vector<std::unique_ptr<EventStream>> streams;
    streams.reserve(16);
    for (int i = 0; i < 16; ++i) {
        streams.push_back(std::make_unique<EventStream>(port()));
    }
    // All 16 streams must have their status line before the next request, so the server counts
    // them all as open.
    ASSERT_TRUE(wait_until(
        [&] {
            return std::ranges::all_of(streams, [](const auto& stream) {
                return stream->text().starts_with("HTTP/1.1 200");
            });
        },
        5s));
    const HttpAnswer refused = http_get(port(), "/api/events");
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("too many event streams"), std::string::npos);
    expect_serving("16 event streams");
    // Destroying the stream closes its connection and should free one slot.
    streams.pop_back();
    // The server may notice the closed stream only later. A fresh stream is therefore tried again,
    // each attempt given 500 ms, until one gets its 200 or 5 s pass.
    EXPECT_TRUE(wait_until(
        [] {
            EventStream again(port());
            return wait_until([&] { return again.text().starts_with("HTTP/1.1 200"); }, 500ms);
        },
        5s));
}

} // namespace
