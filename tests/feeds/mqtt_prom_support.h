// What the tests of the Prometheus and MQTT sinks share: items to offer,
// Mosquitto and node_exporter as the tests run them (on a free loopback
// port, with a folder of their own, stopped by process id), and an MQTT
// subscriber that keeps what it receives.
#pragma once

#include "logtool/feed/sink.h"
#include "tests/logtool/support.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

using namespace std::chrono_literals;

// A record of the host at the UTC instant, in a zone one hour east, the
// count of records so far n.
FeedItem record_item(std::int64_t utc, int temperature_tenths, std::int32_t light, bool saturated,
                     std::int64_t n, const std::string& host = "labbox");
// A reconnection after n records, the reconnections so far included.
FeedItem reconnection_item(const FeedItem& before, std::int64_t reconnections_total);

// A loopback port that nothing listened on a moment ago.
int free_port();

// Polls the condition until it holds or the time is up; its last answer.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// A program started with its output in files of the folder.
class Server {
  public:
    Server(const std::vector<std::string>& argv, const TempFolder& folder, const std::string& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Sends the signal and waits for the end.
    void stop(int signal);
    [[nodiscard]] pid_t pid() const {
        return pid_;
    }

  private:
    pid_t pid_ = -1;
};

// Whether something accepts TCP connections on the loopback port.
bool accepts_connections(int port);

// mosquitto with persistence in its folder (sessions and retained messages
// outlive a restart) and, when users is not empty, a password file of
// "user:password" lines.
class Broker {
  public:
    explicit Broker(const std::string& users = "");
    void start();
    void stop();
    [[nodiscard]] int port() const {
        return port_;
    }

  private:
    TempFolder folder_;
    int port_;
    std::string config_file_;
    std::unique_ptr<Server> server_;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained;
};

// A subscriber with a persistent session, so that it misses nothing
// published while the broker restarts.
class Subscriber {
  public:
    Subscriber(int port, const std::vector<std::string>& topics);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    [[nodiscard]] std::vector<Received> received() const;
    // The payloads on the topic, in the order they came.
    [[nodiscard]] std::vector<std::string> payloads(const std::string& topic) const;
    // For libmosquitto's callbacks.
    void subscribe();
    void add(const Received& message);

  private:
    std::vector<std::string> topics_;
    mosquitto* client_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

// node_exporter with only the textfile collector, on the folder.
class NodeExporter {
  public:
    explicit NodeExporter(const std::string& textfile_folder);
    // The text of /metrics.
    [[nodiscard]] std::string scrape() const;

  private:
    TempFolder folder_;
    int port_;
    std::unique_ptr<Server> server_;
};
