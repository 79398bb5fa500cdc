// SPDX-License-Identifier: MIT
#include "tests/serve/serve_support.h"

#include "tests/feeds/records.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Lowercases copies of both strings so the match ignores case; the copies keep the original
// lengths, so offsets found in them index the original headers. Searching for "\r\n" + name + ":"
// only matches at the start of a header line, never inside a value or the status line. For
// "\r\nContent-Length: 42\r\n", start lands after the colon (2 + 14 + 1 past at), skips the space,
// and the value runs to the next "\r\n", giving "42".
std::string HttpAnswer::header(const std::string& name) const {
    std::string lower_headers;
    for (const char c : headers) {
        lower_headers += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string lower_name;
    for (const char c : name) {
        lower_name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::size_t at = lower_headers.find("\r\n" + lower_name + ":");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = headers.find_first_not_of(' ', at + 3 + name.size());
    return headers.substr(start, headers.find("\r\n", start) - start);
}

std::string host_line(int port) {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// An address containing ':' is taken as IPv6. The source address is filled in only on the IPv4
// branch.
int connect_tcp(const std::string& address, int port, const std::string& source) {
    const bool six = address.find(':') != std::string::npos;
    sockaddr_storage to{};
    sockaddr_storage from{};
    socklen_t size = 0;
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    if (six) {
        auto& to6 = reinterpret_cast<sockaddr_in6&>(to);
        to6.sin6_family = AF_INET6;
        to6.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, address.c_str(), &to6.sin6_addr);
        size = sizeof to6;
    } else {
        auto& to4 = reinterpret_cast<sockaddr_in&>(to);
        to4.sin_family = AF_INET;
        to4.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &to4.sin_addr);
        auto& from4 = reinterpret_cast<sockaddr_in&>(from);
        from4.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from4.sin_addr);
        size = sizeof to4;
    }
    const int fd = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // When a source is given it is bound before connecting, so the connection leaves from that
    // address. A failed bind skips the connect; either failure closes the socket and gives -1. A
    // failed socket() returns its own -1 unchanged.
    if (fd >= 0 && ((!source.empty() && bind(fd, reinterpret_cast<sockaddr*>(&from), size) != 0) ||
                    connect(fd, reinterpret_cast<sockaddr*>(&to), size) != 0)) {
        close(fd);
        return -1;
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    return fd;
}

// The deadline is fixed once, and each poll waits only for the time that is left. enough is tested
// before each read, so text that already satisfies it returns at once. A null enough reads until
// the peer closes or time runs out.
void read_into(int fd, std::string& text, std::chrono::milliseconds limit,
               const std::function<bool(const std::string&)>& enough) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!enough || !enough(text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            return;
        }
        std::array<char, 65536> buffer{};
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            return;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

// An answer without Content-Length never counts as whole, so the read goes on until the peer
// closes or the limit. For example, with the blank line ending at offset 100 and 150 bytes held,
// 46 body bytes are present, which is enough for a length of 46.
bool holds_answer(const std::string& text) {
    const std::size_t head_end = text.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        return false;
    }
    const std::string length = parse_answer(text).header("Content-Length");
    return !length.empty() && text.size() - head_end - 4 >= std::stoul(length);
}

// Walks answers sent back to back. Each step advances by the headers (which end with the last
// header's "\r\n"), 2 for the blank line, and the announced body length. For example, 80 bytes of
// headers and a length of 10 put the next answer at offset 92. It stops at the first answer with
// no status or no Content-Length.
std::vector<int> statuses_of(const std::string& text) {
    std::vector<int> statuses;
    for (std::size_t at = 0; at < text.size();) {
        const HttpAnswer answer = parse_answer(text.substr(at));
        const std::string length = answer.header("Content-Length");
        if (answer.status == 0 || length.empty()) {
            break;
        }
        statuses.push_back(answer.status);
        at += answer.headers.size() + 2 + std::stoul(length);
    }
    return statuses;
}

// Gives "" when the connection fails. Passing nullptr as enough makes read_into wait for the
// server to close.
std::string http_exchange(int port, const std::string& request, std::chrono::milliseconds limit,
                          bool until_closed) {
    const int fd = connect_to(port);
    if (fd < 0) {
        return "";
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    read_into(fd, answer, limit, until_closed ? nullptr : holds_answer);
    close(fd);
    return answer;
}

// The status is the three digits at offsets 9 to 11 of "HTTP/1.1 200 ...". Anything without a
// status line and a blank line leaves status 0 and empty parts.
HttpAnswer parse_answer(const std::string& raw) {
    HttpAnswer answer;
    const std::size_t head_end = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.") || raw.size() < 12 || head_end == std::string::npos) {
        return answer;
    }
    answer.status = std::stoi(raw.substr(9, 3));
    // Headers keep the final "\r\n", so header() can find the end of the last value.
    answer.headers = raw.substr(0, head_end + 2);
    answer.body = raw.substr(head_end + 4);
    return answer;
}

HttpAnswer http_get(int port, const std::string& target) {
    return parse_answer(http_exchange(port, "GET " + target + " HTTP/1.1\r\n" + host_line(port) +
                                                "Connection: close\r\n\r\n"));
}

nlohmann::json get_json(int port, const std::string& target) {
    const HttpAnswer answer = http_get(port, target);
    // Any status other than 200 throws, including 0 when nothing came back. The message carries
    // the target and the body.
    if (answer.status != 200) {
        throw std::runtime_error(target + ": " + std::to_string(answer.status) + " " + answer.body);
    }
    return nlohmann::json::parse(answer.body);
}

// The output file sits next to the last argument (the log). It is removed first so that a line
// left from an earlier run cannot satisfy the wait.
ServeProcess::ServeProcess(const std::vector<std::string>& arguments, const std::string& listen)
    : output_path_(arguments.empty() ? "" : arguments.back() + ".serve-output") {
    std::vector<std::string> argv{PICDEM_LOG, "serve", "--listen", listen};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::remove(output_path_.c_str());
    child_.start(argv, output_path_);
    const std::regex serving("picdem-log: serving on http://[^ ]+:([0-9]+)/\n");
    std::string text; // found points into it
    std::smatch found;
    const bool up = wait_until(
        [&] {
            text = output();
            // The wait also ends when the child has exited, so a server that fails does not cost
            // the full 60 s. In that case found stays empty and the constructor throws below.
            return std::regex_search(text, found, serving) || waitpid(pid(), nullptr, WNOHANG) != 0;
        },
        std::chrono::seconds(60));
    if (!up || found.empty()) {
        throw std::runtime_error("picdem-log serve did not start: " + output());
    }
    port_ = std::stoi(found[1].str());
}

std::string ServeProcess::output() const {
    return read_file(output_path_);
}

EventStream::EventStream(int port) : fd_(connect_to(port)) {
    // The request has no "Connection: close", so the stream stays open. The reader thread appends
    // under the mutex until recv returns 0 or an error.
    const std::string request = "GET /api/events HTTP/1.1\r\n" + host_line(port) + "\r\n";
    send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    reader_ = std::thread([this] {
        std::array<char, 4096> buffer{};
        for (ssize_t got = 0; (got = recv(fd_, buffer.data(), buffer.size(), 0)) > 0;) {
            const std::scoped_lock lock(mutex_);
            text_.append(buffer.data(), static_cast<std::size_t>(got));
        }
    });
}

EventStream::~EventStream() {
    // Shutting the socket down wakes the recv blocked in the reader, so join can return. The
    // descriptor is closed only after the thread has finished with it.
    shutdown(fd_, SHUT_RDWR);
    reader_.join();
    close(fd_);
}

std::string EventStream::text() const {
    const std::scoped_lock lock(mutex_);
    return text_;
}

std::vector<nlohmann::json> EventStream::records() const {
    std::vector<nlohmann::json> records;
    const std::string all = text();
    const std::string mark = "event: record\ndata: ";
    // An event whose data line has not yet reached its newline is skipped. It appears in a later
    // call once the rest has arrived.
    for (std::size_t at = all.find(mark); at != std::string::npos; at = all.find(mark, at + 1)) {
        const std::size_t start = at + mark.size();
        const std::size_t end = all.find('\n', start);
        if (end != std::string::npos) {
            records.push_back(nlohmann::json::parse(all.substr(start, end - start)));
        }
    }
    return records;
}

long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // stol skips the spaces after "VmRSS:" and stops at " kB", so "VmRSS:   1234 kB" gives
            // 1234. It gives -1 when the file or the line is absent.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::vector<TestRecord> make_records(std::int64_t first, int count, std::int64_t step,
                                     unsigned seed, std::string& text) {
    std::vector<TestRecord> records;
    // A 64-bit linear congruential generator seeded from seed. Shifting by 33 leaves 31 bits, so
    // next() is never negative.
    std::uint64_t state = seed * 2654435761ULL + 1;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>(state >> 33);
    };
    int tenths = 150;
    for (int i = 0; i < count; ++i) {
        // The temperature walks by -3 to +3 tenths per record and is clamped to -8.0 to 35.0
        // degrees.
        tenths = std::clamp(tenths + next() % 7 - 3, -80, 350);
        // About one record in 97 has an unknown light (-1) and draws no light value. Otherwise
        // light lies between 0 and 39999 and counts as saturated from 32000 on.
        const bool unknown = next() % 97 == 0;
        const std::int32_t light = unknown ? -1 : next() % 40000;
        const bool saturated = !unknown && light > 31999;
        const std::int64_t utc = first + i * step;
        text += record_line(utc, tenths_as_logged(tenths), light, saturated) + "\n";
        records.push_back({utc, tenths, light, saturated});
    }
    return records;
}
