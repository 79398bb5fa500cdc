// SPDX-License-Identifier: MIT
#include "logtool/serve/connection_watch.h"

#include <algorithm>
#include <sys/socket.h>

namespace {

// A browser sends its request at once, a slow link in a second or two;
// libmicrohttpd's own time-out only counts silence, which a byte now and
// then breaks.
constexpr auto request_time = std::chrono::seconds(5);
// Half of the server's 64 connections: the other half stays for answers,
// event streams and new clients.
constexpr std::size_t most_waiting = 32;
// Waiting longer, a connection is a slow one that a new one may push out;
// the newest of them goes first, as the oldest are soon cut anyway, and a
// client that sends its request at once is never among them.
constexpr auto slow_after = std::chrono::seconds(1);

} // namespace

struct ConnectionWatch::Watched {
    int socket;              // cppcheck-suppress unusedStructMember ; used through cut
    Clock::time_point since; // of the wait for its request
    bool waiting = true;
    bool cut = false;
    std::string target; // of the request being read; only its connection's thread uses it
};

namespace {

// Its thread in libmicrohttpd then reads the end of the connection and
// closes it.
void cut(auto& connection) {
    shutdown(connection.socket, SHUT_RDWR);
    connection.cut = true;
    connection.waiting = false;
}

} // namespace

ConnectionWatch::~ConnectionWatch() {
    stop();
}

void ConnectionWatch::start() {
    stopping_ = false;
    thread_ = std::thread(&ConnectionWatch::cut_late_ones, this);
}

void ConnectionWatch::stop() {
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ConnectionWatch::connection_changed(void* watch, MHD_Connection* connection, void** context,
                                         MHD_ConnectionNotificationCode change) {
    auto& self = *static_cast<ConnectionWatch*>(watch);
    if (change == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): deleted when the connection closes
        auto* started =
            new Watched{info != nullptr ? info->connect_fd : -1, Clock::now(), true, false, {}};
        *context = started;
        {
            const std::scoped_lock lock(self.mutex_);
            self.connections_.push_back(started);
            self.make_room(started);
        }
        self.changed_.notify_one();
        return;
    }
    auto* closed = static_cast<Watched*>(*context);
    {
        const std::scoped_lock lock(self.mutex_);
        std::erase(self.connections_, closed);
    }
    delete closed; // NOLINT(cppcoreguidelines-owning-memory): made when it started
    *context = nullptr;
}

void ConnectionWatch::request_ended(void* watch, MHD_Connection* connection,
                                    void** /*request_state*/, MHD_RequestTerminationCode /*why*/) {
    auto& self = *static_cast<ConnectionWatch*>(watch);
    Watched* ended = watched(connection);
    if (ended == nullptr) {
        return;
    }
    {
        const std::scoped_lock lock(self.mutex_);
        if (!ended->cut) {
            ended->waiting = true;
            ended->since = Clock::now();
        }
    }
    self.changed_.notify_one();
}

void* ConnectionWatch::target_read(void* /*watch*/, const char* target,
                                   MHD_Connection* connection) {
    if (Watched* reading = watched(connection); reading != nullptr) {
        reading->target = target;
    }
    // The request's own state starts empty, as without this callback.
    return nullptr;
}

void ConnectionWatch::request_whole(MHD_Connection* connection) {
    Watched* whole = watched(connection);
    const std::scoped_lock lock(mutex_);
    if (whole != nullptr) {
        whole->waiting = false;
    }
}

std::string_view ConnectionWatch::target(MHD_Connection* connection) {
    const Watched* reading = watched(connection);
    return reading != nullptr ? std::string_view(reading->target) : std::string_view();
}

ConnectionWatch::Watched* ConnectionWatch::watched(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<Watched*>(info->socket_context) : nullptr;
}

void ConnectionWatch::make_room(const Watched* newcomer) {
    if (std::ranges::count_if(connections_, &Watched::waiting) <=
        static_cast<std::ptrdiff_t>(most_waiting)) {
        return;
    }
    const auto slow_since = Clock::now() - slow_after;
    Watched* newest_slow = nullptr;
    Watched* oldest = nullptr;
    for (Watched* other : connections_) {
        if (other == newcomer || !other->waiting) {
            continue;
        }
        if (other->since <= slow_since &&
            (newest_slow == nullptr || other->since > newest_slow->since)) {
            newest_slow = other;
        }
        if (oldest == nullptr || other->since < oldest->since) {
            oldest = other;
        }
    }
    // With none slow, clients that come and go as fast as they are cut
    // hold the places: the one that has had them longest makes way.
    if (Watched* leaving = newest_slow != nullptr ? newest_slow : oldest; leaving != nullptr) {
        cut(*leaving);
    }
}

void ConnectionWatch::cut_late_ones() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (Watched* connection : connections_) {
            if (!connection->waiting) {
                continue;
            }
            if (now >= connection->since + request_time) {
                cut(*connection);
            } else {
                next = std::min(next, connection->since + request_time);
            }
        }
        if (next == Clock::time_point::max()) {
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, next);
        }
    }
}
