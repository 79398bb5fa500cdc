// SPDX-License-Identifier: MIT
#include "logtool/serve/http_answers.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sent with every answer through queue: scripts, styles and connections only from the same origin,
// images also as data: URLs, and no framing, base or form targets.
constexpr const char* content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Enough for the page of a household and a few more, and far from all the
// connections.
constexpr int most_streams = 16;
// A comment this often keeps proxies from closing a quiet stream.
constexpr auto keep_alive = std::chrono::seconds(15);
// How soon a stream whose client has gone frees its place.
constexpr auto look_for_hang_up = std::chrono::seconds(1);
// A stream's connection outlives the quiet between two comments.
constexpr unsigned stream_timeout_s = 60;

// Takes the response over: adds the common headers, queues it and drops this handle, which
// libmicrohttpd keeps while queued. A null response, from a failed create, gives MHD_NO. API
// answers are never stored; files may be cached but are checked again.
MHD_Result queue(MHD_Connection* connection, unsigned status, MHD_Response* response,
                 const char* type, bool api) {
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, "Content-Security-Policy", content_security_policy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, api ? "no-store" : "no-cache");
    // A 405 must name the methods allowed.
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

// What one event stream has sent and has still to send.
struct Stream {
    HttpServer* server;
    int socket; // the client's, watched for its hang-up while the stream waits
    // The number of the next event this stream wants from the feed.
    std::uint64_t next;
    // Text taken from the feed but not yet copied out; sent marks how far it has gone.
    std::string pending;
    std::size_t sent = 0; // of pending
};

// Polls without waiting; a peer that closed or reset shows as POLLRDHUP, POLLHUP or POLLERR. poll
// ignores a socket of -1, which then never counts as hung up.
bool hung_up(int socket) {
    pollfd watched{socket, POLLRDHUP, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Blocks its connection's thread, which is that stream's own, until there
// is something to send.
ssize_t read_stream(void* state, std::uint64_t /*position*/, char* buffer, std::size_t size) {
    auto& stream = *static_cast<Stream*>(state);
    // More is taken only once all of pending is copied, so an event longer than the buffer goes
    // out over several calls.
    if (stream.sent == stream.pending.size()) {
        stream.pending.clear();
        stream.sent = 0;
        // The deadline is set before the loop, so waits of a second each still add up to one
        // keep-alive comment after 15 seconds of quiet.
        const auto until = EventFeed::Clock::now() + keep_alive;
        while (stream.pending.empty()) {
            const auto now = EventFeed::Clock::now();
            if (now >= until) {
                // A line starting with a colon is a server-sent events comment, which clients
                // ignore.
                stream.pending = ":\n\n";
            } else if (!stream.server->log().events.wait(stream.next, stream.pending,
                                                         std::min(until, now + look_for_hang_up))) {
                // The feed has stopped: the stream ends cleanly.
                return MHD_CONTENT_READER_END_OF_STREAM;
            } else if (stream.pending.empty() && hung_up(stream.socket)) {
                // With nothing new after a wait of a second at most, it checks whether the client
                // left; ending with an error makes libmicrohttpd close the connection, and
                // end_stream then frees the stream's place.
                return MHD_CONTENT_READER_END_WITH_ERROR;
            }
        }
    }
    // Copies as much of the rest as fits: with 5000 bytes pending and 4096 of room, 4096 go now
    // and 904 on the next call.
    const std::size_t count = std::min(size, stream.pending.size() - stream.sent);
    stream.pending.copy(buffer, count, stream.sent);
    stream.sent += count;
    return static_cast<ssize_t>(count);
}

// Runs when libmicrohttpd drops the response, and directly when creating it fails; either way it
// gives back the place counted in send_events.
void end_stream(void* state) {
    auto* stream = static_cast<Stream*>(state);
    --stream->server->streams;
    delete stream; // NOLINT(cppcoreguidelines-owning-memory): libmicrohttpd owns it till here
}

} // namespace

MHD_Result send_text(MHD_Connection* connection, unsigned status, std::string_view body,
                     const char* type, bool api) {
    // MUST_COPY lets body be a view of a temporary, as the response keeps its own copy.
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    return queue(connection, status, response, type, api);
}

MHD_Result send_api(MHD_Connection* connection, const ApiAnswer& answer) {
    return send_text(connection, answer.status, answer.body, "application/json", true);
}

MHD_Result send_error(MHD_Connection* connection, unsigned status, std::string_view message) {
    return send_api(connection, {status, error_body(message)});
}

// Like send_error, but the answer also asks for the connection to close.
MHD_Result send_refusal(MHD_Connection* connection, unsigned status, std::string_view message) {
    const std::string body = error_body(message);
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response != nullptr) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    return queue(connection, status, response, "application/json", true);
}

MHD_Result send_file(MHD_Connection* connection, const char* path, const char* type) {
    // O_NONBLOCK keeps open from hanging on a FIFO at the path; anything but a regular file is
    // answered as not found, like a missing one.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return send_error(connection, MHD_HTTP_NOT_FOUND, "not found");
    }
    // The response closes the descriptor.
    MHD_Response* response =
        MHD_create_response_from_fd(static_cast<std::uint64_t>(status.st_size), fd);
    // The descriptor is still ours to close when the response could not be made; queue then gives
    // MHD_NO for the null response.
    if (response == nullptr) {
        close(fd);
    }
    return queue(connection, MHD_HTTP_OK, response, type, false);
}

MHD_Result send_events(MHD_Connection* connection, HttpServer& server) {
    // Counts up first and takes the count back when it passes 16, so the 17th stream gets a 503.
    if (++server.streams > most_streams) {
        --server.streams;
        return send_error(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                          "too many event streams open; try again later");
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): end_stream deletes it
    auto* stream = new Stream{&server, info != nullptr ? info->connect_fd : -1,
                              server.log().events.next(), "retry: 3000\n\n"};
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, read_stream, stream, end_stream);
    if (response == nullptr) {
        end_stream(stream);
        return MHD_NO;
    }
    // Raises this connection's idle limit above the 15 seconds between comments, so that the quiet
    // between them does not close it.
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, stream_timeout_s);
    // Asks a buffering proxy in front to pass each event on at once.
    MHD_add_response_header(response, "X-Accel-Buffering", "no");
    return queue(connection, MHD_HTTP_OK, response, "text/event-stream", true);
}
