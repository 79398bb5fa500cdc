// SPDX-License-Identifier: MIT
// The HTTP side of picdem-log serve, on GNU libmicrohttpd: a thread per
// connection, a bounded number of them, of those still sending a request,
// of requests' size, time and of event streams, time-outs, one reading of
// where a request ends, the Host names it answers as, GET and HEAD only,
// fixed paths only.
#pragma once

#include "logtool/serve/connection_watch.h"
#include "logtool/serve/event_feed.h"
#include "logtool/serve/history.h"
#include "logtool/serve/listen_address.h"
#include "logtool/serve/log_files_index.h"

#include <atomic>
#include <span>
#include <string>
#include <vector>

struct MHD_Daemon;

struct ServedLog {
    History& history;
    LogFilesIndex& files;
    EventFeed& events;
};

class HttpServer {
  public:
    explicit HttpServer(const ServedLog& log) : log_(log) {}
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens and answers on threads of its own, to requests whose Host is
    // the address's or one of the names allowed (logtool/serve/host_names.h);
    // false, with the reason, when it cannot listen there.
    bool start(const ListenAddress& address, std::span<const std::string> allowed_hosts,
               std::string& problem);
    // The port it listens on: the one asked for, or the one that port 0 got.
    [[nodiscard]] int port() const;
    // Closes every connection, the event streams' after their feed stops.
    void stop();

    [[nodiscard]] ServedLog log() const {
        return log_;
    }
    [[nodiscard]] std::span<const std::string> host_names() const {
        return host_names_;
    }
    ConnectionWatch& watch() {
        return watch_;
    }
    // Event streams open now.
    std::atomic<int> streams{0};

  private:
    ServedLog log_;
    std::vector<std::string> host_names_;
    ConnectionWatch watch_;
    MHD_Daemon* daemon_ = nullptr;
    std::atomic<int> port_{0}; // read by the connections' threads
};
