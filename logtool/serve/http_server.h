// SPDX-License-Identifier: MIT
// The HTTP side of picdem-log serve, on GNU libmicrohttpd: a thread per
// connection, a bounded number of them, of requests' size and of event
// streams, time-outs, GET and HEAD only, fixed paths only.
#pragma once

#include "logtool/serve/event_feed.h"
#include "logtool/serve/history.h"
#include "logtool/serve/listen_address.h"
#include "logtool/serve/log_files_index.h"

#include <atomic>
#include <string>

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

    // Listens and answers on threads of its own; false, with the reason,
    // when it cannot listen there.
    bool start(const ListenAddress& address, std::string& problem);
    // The port it listens on: the one asked for, or the one that port 0 got.
    [[nodiscard]] int port() const;
    // Closes every connection, the event streams' after their feed stops.
    void stop();

    [[nodiscard]] ServedLog log() const {
        return log_;
    }
    // Event streams open now.
    std::atomic<int> streams{0};

  private:
    ServedLog log_;
    MHD_Daemon* daemon_ = nullptr;
};
