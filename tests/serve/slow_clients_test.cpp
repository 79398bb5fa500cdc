// SPDX-License-Identifier: MIT
// Clients that send their requests slowly, against the real server: a
// request whose bytes come now and then, each before the time-out of
// silence, is cut off all the same once its time is up; and as many slow
// clients as the limits let in, from two addresses, keep no new client out.
#include "tests/follow/log_files.h"
#include "tests/serve/serve_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Whether the server has closed the connection: it ends or resets it.
bool closed_by_server(int fd, std::chrono::milliseconds wait) {
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    std::array<char, 4096> buffer{};
    return recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) <= 0;
}

class SlowClientsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        use_time_zone("Europe/Berlin");
        std::string text;
        make_records(1797591600, 100, 10, 4, text);
        append(log_, text);
    }

    TempFolder folder_;
    std::string log_ = folder_.path("temp.log");
};

TEST_F(SlowClientsTest, ARequestThatComesAByteEveryTwoSecondsIsCutOff) {
    ServeProcess server({log_});
    const std::string host = host_line(server.port());
    struct Case {
        std::string name;
        std::string at_once; // sent first
        bool answered;       // and its answer read before the rest
        std::string slowly;  // then a byte every 2 s, well within the time-out of silence
    };
    const std::string request = "GET /api/latest HTTP/1.1\r\n" + host + "\r\n";
    const std::vector<Case> cases = {
        {"the head of a connection's first request", "", false, request},
        {"the head of the next request on a connection kept open", request, true, request},
        {"the body of a request",
         "GET /api/latest HTTP/1.1\r\n" + host + "Content-Length: 40\r\n\r\n", false,
         std::string(40, 'x')},
    };
    // The bytes come for 40 s, unless the server cuts them off.
    constexpr auto trickle = 40s;
    constexpr auto cut_within = 20s;
    std::vector<std::string> outcomes(cases.size());
    std::vector<std::thread> clients;
    clients.reserve(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        clients.emplace_back([&, i] {
            const Case& c = cases[i];
            const int fd = connect_to(server.port());
            send(fd, c.at_once.data(), c.at_once.size(), MSG_NOSIGNAL);
            if (c.answered) {
                std::string answer;
                read_into(fd, answer, 5s, holds_answer);
            }
            const auto start = Clock::now();
            std::string& outcome = outcomes[i];
            outcome = "still open after " + std::to_string(trickle / 1s) + " s";
            for (std::size_t sent = 0; sent < c.slowly.size() && Clock::now() - start < trickle;
                 ++sent) {
                if (send(fd, &c.slowly[sent], 1, MSG_NOSIGNAL) != 1 || closed_by_server(fd, 2s)) {
                    const auto took = Clock::now() - start;
                    outcome = took < cut_within
                                  ? "cut off"
                                  : "cut off only after " + std::to_string(took / 1s) + " s";
                    break;
                }
            }
            close(fd);
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(outcomes[i], "cut off") << cases[i].name;
    }
    EXPECT_EQ(http_get(server.port(), "/api/latest").status, 200);
}

TEST_F(SlowClientsTest, SlowClientsFromTwoAddressesKeepNoNewClientOut) {
    ServeProcess server({log_});
    const int port = server.port();
    // As many as the limits take: 32 from each address, 64 in all; each
    // sends a header line every 5 s and comes back 200 ms after it is cut.
    std::atomic<bool> done{false};
    std::atomic<int> connected{0};
    const auto attack_ends = Clock::now() + 40s;
    std::vector<std::thread> slow;
    slow.reserve(64);
    for (int i = 0; i < 64; ++i) {
        slow.emplace_back([&, i] {
            const std::string source = i % 2 == 0 ? "127.0.0.2" : "127.0.0.3";
            while (!done && Clock::now() < attack_ends) {
                const int fd = connect_tcp("127.0.0.1", port, source);
                const std::string start = "GET /api/latest HTTP/1.1\r\n" + host_line(port);
                if (fd >= 0 && send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0) {
                    ++connected;
                    for (int line = 0; !done && Clock::now() < attack_ends; ++line) {
                        bool cut = false;
                        for (int tick = 0; tick < 20 && !done && !cut; ++tick) {
                            cut = closed_by_server(fd, 250ms);
                        }
                        const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
                        if (cut || send(fd, header.data(), header.size(), MSG_NOSIGNAL) <= 0) {
                            break;
                        }
                    }
                }
                if (fd >= 0) {
                    close(fd);
                }
                std::this_thread::sleep_for(200ms);
            }
        });
    }
    const bool all_came = wait_until([&] { return connected >= 64; }, 10s);
    std::this_thread::sleep_for(1s);
    // A new client from 127.0.0.1 asks ten times, each time again until
    // it is answered.
    const auto start = Clock::now();
    int answered = 0;
    while (all_came && answered < 10 && Clock::now() < attack_ends) {
        if (http_get(port, "/api/latest").status == 200) {
            ++answered;
        } else {
            std::this_thread::sleep_for(200ms);
        }
    }
    const auto kept_out = Clock::now() - start;
    done = true;
    for (std::thread& client : slow) {
        client.join();
    }
    ASSERT_TRUE(all_came) << connected;
    EXPECT_EQ(answered, 10);
    // The slow ones trickle on for 40 s, and could lock it out for as long.
    EXPECT_LT(kept_out, 15s) << "kept out for " << kept_out / 1s << " s";
}

} // namespace
