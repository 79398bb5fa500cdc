/*
 * Helpers for tests that run real servers: feed items to offer to sinks, a child process with its
 * output in a file, Mosquitto and node_exporter on loopback ports, and an MQTT subscriber that
 * records every message. Broker and NodeExporter each pick a free port, start a Server, then poll
 * with eventually until accepts_connections succeeds, throwing with the server's log otherwise.
 * The Subscriber's callbacks run on libmosquitto's own thread and append under a mutex, while the
 * test thread reads copies.
 */
#include "tests/feeds/mqtt_prom_support.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

// The record field keeps negative tenths offset by 5120, so -5 is stored as 5115, while
// item.temperature_tenths keeps the signed -5; the time offset is always 3600 seconds.
FeedItem record_item(std::int64_t utc, int temperature_tenths, std::int32_t light, bool saturated,
                     std::int64_t n, const std::string& host) {
    FeedItem item{};
    item.event = FeedEvent::record;
    item.record.temperature_tenths = temperature_tenths < 0 ? temperature_tenths + 5120 : temperature_tenths;
    item.record.light = light;
    item.record.saturated = saturated;
    item.temperature_tenths = temperature_tenths;
    item.time = {utc, 3600};
    item.host = host;
    item.records_total = n;
    return item;
}

FeedItem reconnection_item(const FeedItem& before, std::int64_t reconnections_total) {
    FeedItem item = before;
    item.event = FeedEvent::reconnection;
    item.reconnections_total = reconnections_total;
    return item;
}

// Binds to port 0 and asks getsockname which port the kernel chose, then closes the socket before
// returning, so the port is free but not held.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// A fresh socket per call; true only when connect completes.
bool accepts_connections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool accepted =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

// Checks every 20 ms; the condition is always tried at least once, and false comes only after a
// failed try past the deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

Server::Server(const std::vector<std::string>& argv, const TempFolder& folder,
               const std::string& log) {
    // In the child, standard input reads /dev/null, standard output is appended to the log file in
    // the folder, created with mode 0600, and standard error is duplicated from it. File actions
    // run in the order added, so the dup2 must follow the open.
    const std::string out = folder.path(log);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The child's argv points into the caller's strings, alive for the whole spawn call;
    // posix_spawnp searches PATH for args[0] and returns an error number instead of setting errno.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot run " + argv[0]);
    }
}

// Kills a child still running; after an earlier stop pid_ is -1, so nothing is sent twice.
Server::~Server() {
    stop(SIGKILL);
}

void Server::stop(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
        // waitpid reaps the child so no zombie is left once stop returns.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

Broker::Broker(const std::string& users) : port_(free_port()) {
    std::string config = "listener " + std::to_string(port_) +
                         " 127.0.0.1\n"
                         "persistence true\n"
                         "persistence_location " +
                         folder_.path("") + "\n";
    if (users.empty()) {
        config += "allow_anonymous true\n";
    } else {
        // mosquitto_passwd -U hashes the plain "user:password" lines in place.
        const std::string passwords = folder_.write_file("passwords", users);
        if (run_program({"/usr/bin/mosquitto_passwd", "-U", passwords}).status != 0) {
            throw std::runtime_error("mosquitto_passwd failed");
        }
        config += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    config_file_ = folder_.write_file("mosquitto.conf", config);
    // start reads config_file_, so it runs only after the config is written.
    start();
}

// Replaces server_ with a new process on the same config and port; a Server already stopped has
// pid_ -1, so dropping it sends no signal.
void Broker::start() {
    server_ = std::make_unique<Server>(
        std::vector<std::string>{MOSQUITTO, "-c", config_file_}, folder_,
        "mosquitto.log");
    if (!eventually([this] { return accepts_connections(port_); })) {
        throw std::runtime_error("mosquitto did not start: " + read_file(folder_.path("mosquitto.log")));
    }
}

void Broker::stop() {
    // SIGTERM lets mosquitto save its sessions and retained messages.
    server_->stop(SIGTERM);
}

// The client id is unique per process and per object through the static count, and clean session
// is off, so the broker keeps this client's subscriptions and queued QoS 1 messages across a
// restart.
Subscriber::Subscriber(int port, const std::vector<std::string>& topics) : topics_(topics) {
    static int made = 0;
    const std::string id = "test-subscriber-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    client_ = mosquitto_new(id.c_str(), false, this);
    // Runs on every successful connect, reconnections included, so the subscriptions are renewed
    // each time.
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int code) {
        if (code == 0) {
            static_cast<Subscriber*>(self)->subscribe();
        }
    });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
            // The payload is copied with its explicit length, since it need not end with a NUL
            // byte.
            static_cast<Subscriber*>(self)->add(
                {message->topic,
                 std::string(static_cast<const char*>(message->payload),
                             static_cast<std::size_t>(message->payloadlen)),
                 message->retain});
        });
    // A fixed one-second delay between reconnection attempts, with no growing back-off.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("the subscriber cannot connect");
    }
}

// Disconnecting first lets the loop thread end; loop_stop with force false waits for it before the
// client is destroyed.
Subscriber::~Subscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void Subscriber::subscribe() {
    for (const std::string& topic : topics_) {
        // Every topic is subscribed at QoS 1.
        mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
    }
}

void Subscriber::add(const Received& message) {
    const std::lock_guard lock(mutex_);
    received_.push_back(message);
}

// Returns a copy under the lock, so callers can read while the network thread keeps appending.
std::vector<Received> Subscriber::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> Subscriber::payloads(const std::string& topic) const {
    std::vector<std::string> found;
    for (const Received& message : received()) {
        if (message.topic == topic) {
            found.push_back(message.payload);
        }
    }
    return found;
}

// With the default collectors off, /metrics holds what the textfile collector reads from
// textfile_folder.
NodeExporter::NodeExporter(const std::string& textfile_folder) : port_(free_port()) {
    server_ = std::make_unique<Server>(
        std::vector<std::string>{NODE_EXPORTER,
                                 "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                                 "--collector.disable-defaults", "--collector.textfile",
                                 "--collector.textfile.directory=" + textfile_folder},
        folder_, "node-exporter.log");
    if (!eventually([this] { return accepts_connections(port_); })) {
        throw std::runtime_error("node_exporter did not start: " +
                                 read_file(folder_.path("node-exporter.log")));
    }
}

// -f turns an HTTP error into a nonzero status, and -sS hides progress but keeps the error text,
// which lands in run.err.
std::string NodeExporter::scrape() const {
    const ProgramRun run = run_program(
        {"/usr/bin/curl", "-sSf", "http://127.0.0.1:" + std::to_string(port_) + "/metrics"});
    if (run.status != 0) {
        throw std::runtime_error("cannot scrape node_exporter: " + run.err);
    }
    return run.out;
}
