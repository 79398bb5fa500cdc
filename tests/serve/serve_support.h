// SPDX-License-Identifier: MIT
// What the tests of picdem-log serve share: the real program started on a
// free port of its own choosing and stopped by its process id, requests
// sent byte for byte over a socket, event streams, and logs of records
// whose values the test knows.
#pragma once

#include "tests/feeds/servers.h"
#include "tests/logtool/support.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

struct HttpAnswer {
    int status = 0; // 0 when no status line came back
    std::string headers;
    std::string body;

    // The value of a header, "" when it is absent.
    [[nodiscard]] std::string header(const std::string& name) const;
};

// The Host line of a request to the server on 127.0.0.1:port.
std::string host_line(int port);

// A socket to address:port ("127.0.0.1", "::1"), bound to the source
// address when one is given; -1 when it cannot connect.
int connect_tcp(const std::string& address, int port, const std::string& source = "");

// Appends what comes to text until the peer closes, enough holds of the
// text or the time is up.
void read_into(int fd, std::string& text, std::chrono::milliseconds limit,
               const std::function<bool(const std::string&)>& enough);

// Whether the text holds an answer's head and as much body as it announced.
bool holds_answer(const std::string& text);

// The statuses of the answers that follow one another in the text.
std::vector<int> statuses_of(const std::string& text);

// Sends the bytes as they are and reads until the first answer is whole
// (or, with until_closed, the server closes the connection) or the time is
// up; what came back.
std::string http_exchange(int port, const std::string& request,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(10000),
                          bool until_closed = false);

HttpAnswer parse_answer(const std::string& raw);

// GET target (a path and its query), HTTP/1.1, the connection closed after.
HttpAnswer http_get(int port, const std::string& target);
nlohmann::json get_json(int port, const std::string& target);

// picdem-log serve, started on port 0, ready once it says where it serves.
class ServeProcess {
  public:
    explicit ServeProcess(const std::vector<std::string>& arguments,
                          const std::string& listen = "127.0.0.1:0");
    [[nodiscard]] int port() const {
        return port_;
    }
    [[nodiscard]] pid_t pid() const {
        return child_.pid();
    }
    [[nodiscard]] std::string output() const;
    // Sends the signal and waits: the exit status, or 128 + the signal.
    int stop(int signal) {
        return child_.stop(signal);
    }
    int wait_for_exit(std::chrono::milliseconds limit) {
        return child_.wait_for_exit(limit);
    }

  private:
    std::string output_path_;
    ChildProcess child_;
    int port_ = 0;
};

// An open /api/events, its bytes collected as they come.
class EventStream {
  public:
    explicit EventStream(int port);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    [[nodiscard]] std::string text() const;
    // The data of the "event: record" events so far.
    [[nodiscard]] std::vector<nlohmann::json> records() const;

  private:
    int fd_;
    mutable std::mutex mutex_;
    std::string text_;
    std::thread reader_;
};

// The process's resident memory in kB, from /proc.
long resident_kb(pid_t pid);

// A record as the test wrote it: what each field means.
struct TestRecord {
    std::int64_t utc;
    int tenths; // below zero where it is
    std::int32_t light;
    bool saturated;
};

// count records from first, step seconds apart, with values that wander
// and come round to below zero, an unknown light range and saturation;
// seed changes them. Their lines go to text, one after the other.
std::vector<TestRecord> make_records(std::int64_t first, int count, std::int64_t step,
                                     unsigned seed, std::string& text);
