// SPDX-License-Identifier: MIT
#include "logtool/serve/http_server.h"

#include "logtool/serve/host_names.h"
#include "logtool/serve/http_answers.h"
#include "logtool/serve/page_assets.h"
#include "logtool/serve/request_checks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Bounds that a household's browsers never reach and an attacker on the
// network cannot raise: connections (each a thread), from one address,
// bytes of one request's line and headers, and seconds of silence while an
// answer goes out (a request's own time is the watch's).
constexpr unsigned most_connections = 64;
constexpr unsigned most_per_address = 32;
constexpr std::size_t request_memory = std::size_t{16} * 1024;
constexpr unsigned idle_timeout_s = 10;
constexpr std::size_t thread_stack = std::size_t{512} * 1024;

struct FixedFile {
    std::string_view path;
    const char* file; // cppcheck-suppress unusedStructMember ; used through find
    const char* type; // cppcheck-suppress unusedStructMember ; used through find
};

// Debian's libjs-dygraphs; nothing in a request names a file.
constexpr std::array dygraphs_files{
    FixedFile{"/dygraphs/dygraph.min.js", "/usr/share/javascript/dygraphs/dygraph.min.js",
              "text/javascript; charset=utf-8"},
    FixedFile{"/dygraphs/dygraph.min.css", "/usr/share/javascript/dygraphs/dygraph.min.css",
              "text/css; charset=utf-8"},
};

// With their sizes: a NUL that %00 put in a name or a value stays in it,
// rather than ending it early.
MHD_Result add_parameter(void* list, MHD_ValueKind /*kind*/, const char* key, std::size_t key_size,
                         const char* value, std::size_t value_size) {
    static_cast<std::vector<Parameter>*>(list)->emplace_back(
        std::string(key, key_size),
        value == nullptr ? std::nullopt
                         : std::optional<std::string>(std::in_place, value, value_size));
    return MHD_YES;
}

std::vector<Parameter> parameters_of(MHD_Connection* connection) {
    std::vector<Parameter> parameters;
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, add_parameter, &parameters);
    return parameters;
}

// The first call, once the head is in: a request that serve does not take
// is answered before any body is read, and its connection closed.
MHD_Result check_head(HttpServer& server, MHD_Connection* connection, const char* method) {
    if (const auto refusal = refusal_of(connection, server.host_names(), server.port())) {
        server.watch().request_whole(connection);
        return send_refusal(connection, refusal->status, refusal->message);
    }
    // Refused before any body is read; libmicrohttpd then closes the
    // connection.
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        server.watch().request_whole(connection);
        return send_error(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD");
    }
    return MHD_YES;
}

MHD_Result answer(void* server_state, MHD_Connection* connection, const char* url,
                  const char* method, const char* /*version*/, const char* /*upload*/,
                  std::size_t* upload_size, void** request_state) {
    auto& server = *static_cast<HttpServer*>(server_state);
    // Answered once the whole request is in, so that the connection can
    // take the next one; a body, which a GET has no use for, is dropped.
    static int request_seen = 0;
    if (*request_state == nullptr) {
        *request_state = &request_seen;
        return check_head(server, connection, method);
    }
    if (*upload_size != 0) {
        *upload_size = 0;
        return MHD_YES;
    }
    server.watch().request_whole(connection);
    const std::string_view path = url;
    if (path_holds_nul(ConnectionWatch::target(connection))) {
        return send_error(connection, MHD_HTTP_NOT_FOUND, "not found");
    }
    const ServedLog log = server.log();
    if (path == "/api/latest") {
        return send_api(connection, latest_answer(log.history));
    }
    if (path == "/api/series") {
        return send_api(connection,
                        series_answer(log.history, log.files, parameters_of(connection)));
    }
    if (path == "/api/summary") {
        return send_api(connection, summary_answer(log.history, parameters_of(connection)));
    }
    if (path == "/api/events") {
        return send_events(connection, server);
    }
    const auto assets = page_assets();
    const auto asset = std::ranges::find(assets, path, &PageAsset::path);
    if (asset != assets.end()) {
        return send_text(connection, MHD_HTTP_OK, asset->body, asset->type, false);
    }
    const auto* const fixed = std::ranges::find(dygraphs_files, path, &FixedFile::path);
    if (fixed != dygraphs_files.end()) {
        return send_file(connection, fixed->file, fixed->type);
    }
    return send_error(connection, MHD_HTTP_NOT_FOUND, "not found");
}

} // namespace

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(const ListenAddress& address, std::span<const std::string> allowed_hosts,
                       std::string& problem) {
    host_names_ = ::host_names(address, allowed_hosts);
    port_ = address.port;
    watch_.start();
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                     MHD_USE_POLL | MHD_USE_ITC;
    if (address.ipv6) {
        flags |= MHD_USE_IPv6;
    }
    errno = 0;
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, answer, this, MHD_OPTION_SOCK_ADDR, &address.socket,
        MHD_OPTION_CONNECTION_LIMIT, most_connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        most_per_address, MHD_OPTION_CONNECTION_MEMORY_LIMIT, request_memory,
        MHD_OPTION_CONNECTION_TIMEOUT, idle_timeout_s, MHD_OPTION_THREAD_STACK_SIZE, thread_stack,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_CONNECTION,
        ConnectionWatch::connection_changed, &watch_, MHD_OPTION_NOTIFY_COMPLETED,
        ConnectionWatch::request_ended, &watch_, MHD_OPTION_URI_LOG_CALLBACK,
        ConnectionWatch::target_read, &watch_, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        problem = errno != 0 ? std::strerror(errno) : "libmicrohttpd could not start";
        watch_.stop();
        return false;
    }
    // The one that port 0 got.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : 0;
    return true;
}

int HttpServer::port() const {
    return port_;
}

void HttpServer::stop() {
    if (daemon_ != nullptr) {
        log_.events.stop();
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
        watch_.stop();
    }
}
