// SPDX-License-Identifier: MIT
// Where a request ends and whom it is for, as the real server reads them:
// framings that a proxy in front could read otherwise are refused and
// their connection closed, so that no rest of them is taken for a request
// of its own; a Host that is not a name of the server is refused, so that
// a page whose name was pointed at the loopback address (DNS rebinding)
// reads nothing; a NUL written as %00 does not cut a path or a parameter
// short.
#include "tests/follow/log_files.h"
#include "tests/serve/serve_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// One request to send and what must come of it; the same list serves both the IPv4 and the IPv6
// server.
struct Case {
    std::string name;
    // filled() puts in the values before sending, so one case text fits whatever port the server
    // was given.
    std::string request; // "{HOST}" for the server's own address and port, "{PORT}" for its port
    int status;
    // When false, expect_cases also expects a 200 for the follow-up request that exchange() sends
    // on the same connection.
    bool closed; // else the connection answers the next request too
};

std::string filled(std::string text, const std::string& host, int port) {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{HOST}", host}, {"{PORT}", std::to_string(port)}}) {
        // Each search starts again from the beginning. That ends because neither the host nor the
        // port text contains a mark.
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

// Sends the case's request, and once its answer is in, a request that the
// server takes; the statuses of what came back until the server closed.
std::vector<int> exchange(const std::string& address, const std::string& host, int port,
                          const std::string& request) {
    // A failed connection gives an empty list of statuses, which then differs from every expected
    // list.
    const int fd = connect_tcp(address, port);
    if (fd < 0) {
        return {};
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answers;
    // holds_answer is the stopping test here, so the follow-up request goes out only after the
    // case's answer has come in.
    read_into(fd, answers, 5s, holds_answer);
    // The follow-up uses a Host the server accepts and asks to close. If the connection was kept
    // open, it adds a 200 and then ends.
    const std::string next =
        "GET /api/latest HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    send(fd, next.data(), next.size(), MSG_NOSIGNAL);
    // With no stopping test, this read collects whatever else arrives. If the server already
    // closed the connection, nothing arrives and only the case's own status is left.
    read_into(fd, answers, 5s, nullptr);
    close(fd);
    return statuses_of(answers);
}

void expect_cases(const std::string& address, const std::string& host, int port,
                  const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // For example, a 421 case that closes expects {421}, and a kept-open 200 case expects
        // {200, 200}.
        const std::vector<int> expected =
            c.closed ? std::vector<int>{c.status} : std::vector<int>{c.status, 200};
        EXPECT_EQ(exchange(address, host, port, filled(c.request, host, port)), expected)
            << c.name << (c.closed ? ": then closed" : ": then the next request");
    }
}

// The blank line closing the head comes after the headers, so a case can append a body or a second
// request after it.
std::string get(const std::string& target, const std::string& headers) {
    return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

class FramingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        use_time_zone("Europe/Berlin");
        std::string text;
        make_records(1797591600, 100, 10, 3, text);
        append(log_, text);
    }

    TempFolder folder_;
    std::string log_ = folder_.path("temp.log");
};

TEST_F(FramingTest, AmbiguousFramingsAndForeignHostsAreRefusedOverIPv4) {
    ServeProcess server({log_});
    // {HOST} becomes the exact address and port listened on, so this line is accepted on its own.
    // Doubling it in a case tests a repeated Host.
    const std::string host = "Host: {HOST}\r\n";
    const std::vector<Case> cases = {
        {"the address and port listened on", get("/api/latest", host), 200, false},
        {"localhost in capitals, without the port", get("/", "Host: LOCALHOST\r\n"), 200, false},
        {"the address without the port", get("/api/latest", "Host: 127.0.0.1\r\n"), 200, false},
        {"blanks around the name", get("/api/latest", "Host: \t{HOST} \r\n"), 200, false},
        {"HTTP/1.0 without Host", "GET /api/latest HTTP/1.0\r\n\r\n", 200, true},
        {"HTTP/1.1 without Host", get("/api/latest", ""), 400, true},
        {"another site's name", get("/api/latest", "Host: evil.example\r\n"), 421, true},
        {"another site's name with the port", get("/api/events", "Host: evil.example:{PORT}\r\n"),
         421, true},
        {"a name that begins as localhost", get("/api/latest", "Host: localhost.evil.example\r\n"),
         421, true},
        {"the address with another port", get("/api/latest", "Host: 127.0.0.1:1{PORT}\r\n"), 421,
         true},
        {"the address with an empty port", get("/api/latest", "Host: 127.0.0.1:\r\n"), 421, true},
        {"IPv6's loopback, not listened on", get("/api/latest", "Host: [::1]:{PORT}\r\n"), 421,
         true},
        {"an empty Host", get("/api/latest", "Host:\r\n"), 421, true},
        {"Host twice", get("/api/latest", host + host), 400, true},
        {"Host twice, the second another site's",
         get("/api/latest", host + "Host: evil.example\r\n"), 400, true},
        {"a blank before a header's colon", get("/api/latest", host + "X-Trace : 1\r\n"), 400,
         true},
        {"a blank before the colon of Content-Length",
         get("/api/latest", host + "Content-Length : 3\r\n") + "abc", 400, true},
        {"two lengths that differ, the rest a request of its own",
         get("/api/latest", host + "Content-Length: 3\r\nContent-Length: 51\r\n") + "abc" +
             get("/api/series?points=2", host),
         400, true},
        {"two lengths that agree",
         get("/api/latest", host + "Content-Length: 3\r\nContent-Length: 3\r\n") + "abc", 400,
         true},
        {"a length and chunks",
         get("/api/latest", host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") +
             "0\r\n\r\n",
         400, true},
        {"chunks and a length",
         get("/api/latest", host + "Transfer-Encoding: chunked\r\nContent-Length: 40\r\n") +
             "0\r\n\r\n",
         400, true},
        {"an encoding other than chunked", get("/api/latest", host + "Transfer-Encoding: gzip\r\n"),
         400, true},
        {"chunked twice",
         get("/api/latest", host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") +
             "3\r\nabc\r\n0\r\n\r\n",
         400, true},
        {"chunks alone",
         get("/api/latest", host + "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n", 200,
         false},
        {"a length alone", get("/api/latest", host + "Content-Length: 3\r\n") + "abc", 200, false},
        {"a NUL before another ending", get("/page.js%00.html", host), 404, false},
        {"a NUL in the API's path", get("/api/latest%00.json", host), 404, false},
        {"a NUL in a time", get("/api/series?from=2026-12-17%00junk", host), 400, false},
        {"a NUL in a parameter's name", get("/api/summary?from%00x=2026-12-17", host), 400, false},
        {"a time without NUL", get("/api/series?from=2026-12-17", host), 200, false},
    };
    expect_cases("127.0.0.1", "127.0.0.1:" + std::to_string(server.port()), server.port(), cases);
}

TEST_F(FramingTest, OverIPv6TheBracketedAddressAndTheAllowedNamesAreTaken) {
    // Port 0 lets the system choose a free port, which server.port() reports. The two --allow-host
    // values add a name and an address to those accepted besides the listened address and
    // localhost.
    ServeProcess server({"--allow-host", "picdem.example.net", "--allow-host", "192.0.2.7", log_},
                        "[::1]:0");
    const std::vector<Case> cases = {
        {"the address and port listened on", get("/api/latest", "Host: [::1]:{PORT}\r\n"), 200,
         false},
        {"the address without the port", get("/api/latest", "Host: [::1]\r\n"), 200, false},
        {"localhost", get("/api/latest", "Host: localhost:{PORT}\r\n"), 200, false},
        {"an allowed name", get("/api/latest", "Host: picdem.example.net\r\n"), 200, false},
        {"an allowed name in other capitals, with the port",
         get("/api/latest", "Host: PICDEM.Example.NET:{PORT}\r\n"), 200, false},
        {"an allowed address", get("/api/latest", "Host: 192.0.2.7\r\n"), 200, false},
        {"an allowed name with another port",
         get("/api/latest", "Host: picdem.example.net:443\r\n"), 421, true},
        {"a name below an allowed one", get("/api/latest", "Host: x.picdem.example.net\r\n"), 421,
         true},
        {"IPv4's loopback, not listened on", get("/api/latest", "Host: 127.0.0.1:{PORT}\r\n"), 421,
         true},
        {"the address unbracketed", get("/api/latest", "Host: ::1\r\n"), 421, true},
        {"another address with the port", get("/api/latest", "Host: [::2]:{PORT}\r\n"), 421, true},
    };
    // The connection goes to ::1, and the follow-up request names the bracketed address with its
    // port.
    expect_cases("::1", "[::1]:" + std::to_string(server.port()), server.port(), cases);
}

} // namespace
