// SPDX-License-Identifier: MIT
// The servers that the feed tests send to, from Debian's packages, each on
// free loopback ports with a temporary folder of its own and stopped by its
// process id; and the child processes that the tests start and stop.
#pragma once

#include <chrono>
#include <functional>
#include <mosquitto.h>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

// A TCP port on 127.0.0.1 that nothing listens on just now.
int free_port();

// A socket to 127.0.0.1:port, connected; -1 when it cannot be.
int connect_to(int port);

// Polls until the condition holds or the time is up; whether it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

struct HttpReply {
    long status; // 0 when there was no answer
    std::string body;
};

// GET when body is empty, else POST with the body as a form.
HttpReply http_request(const std::string& url, const std::string& form = "");

// A program run in the background, its output into files.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess(); // kills a child still running

    void start(const std::vector<std::string>& argv, const std::string& output);
    [[nodiscard]] bool running() const {
        return pid_ > 0;
    }
    [[nodiscard]] pid_t pid() const {
        return pid_;
    }
    // Sends the signal and waits for the end: the exit status, or 128 plus
    // the signal that ended it.
    int stop(int signal);
    // Waits for the child to end by itself, at most the limit; -1 if it did not.
    int wait_for_exit(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
};

// influxd with its meta, data and WAL folders under the given folder.
class InfluxServer {
  public:
    // Starts it; with auth, the first admin user is picdem/secret.
    explicit InfluxServer(std::string folder, bool auth = false);
    void start();
    void stop();
    // SIGSTOP and SIGCONT: a server that hangs with its connections open.
    void pause();
    void resume();
    [[nodiscard]] std::string url() const;

    // The result of a query, with time stamps in seconds.
    [[nodiscard]] nlohmann::json query(const std::string& statement,
                                       const std::string& database = "") const;
    void create_database(const std::string& name) const;
    // The rows of "SELECT * FROM picdem", oldest first.
    [[nodiscard]] nlohmann::json points(const std::string& database) const;
    // Points that the server has taken in since it started.
    [[nodiscard]] long points_written() const;

  private:
    std::string folder_;
    bool auth_;
    int http_port_;
    int rpc_port_;
    ChildProcess process_;
};

// Makes, in the folder, a certificate authority (ca.crt), a server
// certificate for 127.0.0.1 that it signed (server.crt, server.key), and
// an authority that signed nothing (other-ca.crt).
void make_certificates(const std::string& folder);

// mosquitto with persistence in its folder (sessions and retained messages
// outlive a restart) and, when users is not empty, a password file made
// from its "user:password" lines. With tls, a second listener speaks TLS
// with the certificates of make_certificates in the folder.
class Broker {
  public:
    explicit Broker(std::string folder, const std::string& users = "", bool tls = false);
    void start();
    void stop(); // as a service manager would: SIGTERM, so that it saves its sessions
    [[nodiscard]] int port() const {
        return port_;
    }
    [[nodiscard]] int tls_port() const {
        return tls_port_;
    }

  private:
    std::string folder_;
    int port_;
    int tls_port_ = 0;
    ChildProcess process_;
};

struct MqttReceived {
    std::string topic;
    std::string payload;
    bool retained;
};

// A subscriber with a persistent session, so that it misses nothing
// published while the broker restarts; subscribed when made.
class MqttSubscriber {
  public:
    MqttSubscriber(int port, std::vector<std::string> topics, const std::string& user = "",
                   const std::string& password = "");
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;
    MqttSubscriber(MqttSubscriber&&) = delete;
    MqttSubscriber& operator=(MqttSubscriber&&) = delete;

    [[nodiscard]] std::vector<MqttReceived> received() const;
    // The payloads on the topic, in the order they came.
    [[nodiscard]] std::vector<std::string> payloads(const std::string& topic) const;

    // For libmosquitto's callbacks.
    void subscribe();
    void subscribed();
    void add(const MqttReceived& message);

  private:
    std::vector<std::string> topics_;
    mosquitto* client_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<MqttReceived> received_;
    std::size_t subscriptions_ = 0; // acknowledged by the broker
};

// python3's http.server on a free loopback port, answering every request
// with the same status, content type ("" for none) and body: a proxy, or
// another server where InfluxDB should be.
class FixedAnswerServer {
  public:
    FixedAnswerServer(const std::string& folder, int status, const std::string& content_type,
                      const std::string& body);
    [[nodiscard]] std::string url() const;

  private:
    ChildProcess process_;
    int port_ = 0;
};

// node_exporter with only the textfile collector, on the folder.
class NodeExporter {
  public:
    NodeExporter(const std::string& folder, const std::string& textfile_folder);
    // The text of /metrics.
    [[nodiscard]] std::string scrape() const;

  private:
    int port_;
    ChildProcess process_;
};
