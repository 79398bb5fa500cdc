// SPDX-License-Identifier: MIT
// The connections that are still sending a request, watched on a thread of
// their own. A request must be whole, its line, headers and any body,
// within a few seconds of its connection's start or of the answer before
// it, however slowly its bytes come; and only half of the connections may
// be waiting for one at a time, so that slow clients cannot take every
// place: a new connection beyond that half closes the newest of those that
// have been waiting for more than a second, or with none such, the one
// that has waited longest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <microhttpd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConnectionWatch {
  public:
    using Clock = std::chrono::steady_clock;

    ConnectionWatch() = default;
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    void start();
    // Once libmicrohttpd has closed every connection.
    void stop();

    // For MHD_OPTION_NOTIFY_CONNECTION, MHD_OPTION_NOTIFY_COMPLETED and
    // MHD_OPTION_URI_LOG_CALLBACK, with the watch as their closure.
    static void connection_changed(void* watch, MHD_Connection* connection, void** context,
                                   MHD_ConnectionNotificationCode change);
    static void request_ended(void* watch, MHD_Connection* connection, void** request_state,
                              MHD_RequestTerminationCode why);
    static void* target_read(void* watch, const char* target, MHD_Connection* connection);

    // The request on the connection is whole: its time is up no more.
    void request_whole(MHD_Connection* connection);

    // The request's target as it came, before libmicrohttpd decoded it.
    static std::string_view target(MHD_Connection* connection);

  private:
    struct Watched;

    void cut_late_ones();
    void make_room(const Watched* newcomer);
    static Watched* watched(MHD_Connection* connection);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Watched*> connections_; // each owned by its connection's context
    bool stopping_ = false;
    std::thread thread_;
};
