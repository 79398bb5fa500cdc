// SPDX-License-Identifier: MIT
#include "tests/feeds/servers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Binding to port 0 on loopback lets the kernel pick a port, which getsockname reads back; the
// socket is closed before returning, so the server started afterwards binds the number itself.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (fd < 0 || bind(fd, generic, size) != 0 || getsockname(fd, generic, &size) != 0) {
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Checks the condition first, then every 50 ms, and gives up only once the limit has passed with
// the condition still false; a zero limit still checks once.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* body) {
    // libcurl treats any count other than size * count as a write error, so the whole chunk is
    // reported as taken.
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

} // namespace

// status stays 0 when the transfer itself fails, such as a refused connection or the 10 s timeout,
// which the readiness polls read as not up yet. A non-empty form makes the request a POST.
HttpReply http_request(const std::string& url, const std::string& form) {
    CURL* curl = curl_easy_init();
    HttpReply reply{0, ""};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (!form.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    }
    curl_easy_cleanup(curl);
    return reply;
}

ChildProcess::~ChildProcess() {
    // A child still running when its owner goes is killed outright and reaped.
    if (running()) {
        stop(SIGKILL);
    }
}

void ChildProcess::start(const std::vector<std::string>& argv, const std::string& output) {
    // The kernel kills the child when the test ends, by a crash or a
    // sanitizer's abort too, so that no server outlives its test.
    std::vector<std::string> command{"/usr/bin/setpriv", "--pdeathsig", "KILL"};
    command.insert(command.end(), argv.begin(), argv.end());
    // The argument array must end in a null pointer, which the extra element supplies; the
    // pointers stay valid while command lives.
    std::vector<char*> args(command.size() + 1, nullptr);
    std::transform(command.begin(), command.end(), args.begin(),
                   [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing, and its stdout and then stderr are appended to the output file,
    // keeping text from earlier runs.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // args[0] is the full path of setpriv, since posix_spawn does no PATH lookup.
    const int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // -1 marks that no child is held, as stop and wait_for_exit also set after reaping.
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

int ChildProcess::stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A death by signal gives 128 plus its number, so SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    int status = 0;
    // Polls with WNOHANG; on timeout the child is left running and pid_ kept, so stop or the
    // destructor can still end it.
    const bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) {
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

InfluxServer::InfluxServer(std::string folder, bool auth)
    : folder_(std::move(folder)), auth_(auth), http_port_(free_port()), rpc_port_(free_port()) {
    std::ofstream(folder_ + "/influxd.conf")
        << "reporting-disabled = true\n"
        << "bind-address = \"127.0.0.1:" << rpc_port_ << "\"\n"
        << "[meta]\n  dir = \"" << folder_ << "/meta\"\n"
        << "[data]\n  dir = \"" << folder_ << "/data\"\n  wal-dir = \"" << folder_
        << "/wal\"\n  query-log-enabled = false\n"
        << "[http]\n  bind-address = \"127.0.0.1:" << http_port_ << "\"\n"
        << "  log-enabled = false\n  auth-enabled = " << (auth_ ? "true" : "false") << "\n"
        << "[logging]\n  level = \"error\"\n";
    start();
    // With auth on, the user picdem is created right after start through the query endpoint, and
    // query and create_database then send its credentials.
    if (auth_) {
        http_request(url() + "/query", "q=CREATE USER picdem WITH PASSWORD 'secret' WITH ALL "
                                       "PRIVILEGES");
    }
}

void InfluxServer::start() {
    process_.start({INFLUXD, "-config", folder_ + "/influxd.conf"}, folder_ + "/influxd.log");
    // influxd counts as up when /ping answers 204; a refused connection gives status 0 and the
    // poll goes on for up to 30 s.
    const bool up = wait_until([this] { return http_request(url() + "/ping").status == 204; },
                               std::chrono::seconds(30));
    if (!up) {
        throw std::runtime_error("influxd did not answer /ping within 30 s");
    }
}

void InfluxServer::stop() {
    process_.stop(SIGTERM);
}

void InfluxServer::pause() {
    // SIGSTOP freezes influxd without closing its sockets, so clients stall rather than being
    // refused until resume sends SIGCONT.
    kill(process_.pid(), SIGSTOP);
}

void InfluxServer::resume() {
    kill(process_.pid(), SIGCONT);
}

std::string InfluxServer::url() const {
    return "http://127.0.0.1:" + std::to_string(http_port_);
}

nlohmann::json InfluxServer::query(const std::string& statement,
                                   const std::string& database) const {
    CURL* curl = curl_easy_init();
    // curl_easy_escape needs a handle, made here only for it; length 0 makes it measure the string
    // itself.
    char* escaped = curl_easy_escape(curl, statement.c_str(), 0);
    // epoch=s has InfluxDB return times as Unix seconds.
    std::string address = url() + "/query?epoch=s&q=" + escaped;
    curl_free(escaped);
    curl_easy_cleanup(curl);
    if (!database.empty()) {
        address += "&db=" + database;
    }
    if (auth_) {
        address += "&u=picdem&p=secret";
    }
    const HttpReply reply = http_request(address);
    // Any status but 200, including 0 for a failed transfer, throws with the statement and the
    // body.
    if (reply.status != 200) {
        throw std::runtime_error("query " + statement + ": " + std::to_string(reply.status) + " " +
                                 reply.body);
    }
    return nlohmann::json::parse(reply.body);
}

void InfluxServer::create_database(const std::string& name) const {
    // InfluxDB takes credentials from the address, not from a form.
    const std::string credentials = auth_ ? "?u=picdem&p=secret" : "";
    http_request(url() + "/query" + credentials, "q=CREATE DATABASE " + name);
}

nlohmann::json InfluxServer::points(const std::string& database) const {
    const nlohmann::json result = query("SELECT * FROM picdem", database);
    const auto& first = result.at("results").at(0);
    // A measurement with no points yields a result without a series key, turned here into an empty
    // array.
    if (!first.contains("series")) {
        return nlohmann::json::array();
    }
    // Each row of values is one point, its entries in the series' column order.
    return first.at("series").at(0).at("values");
}

long InfluxServer::points_written() const {
    const nlohmann::json result = query("SHOW STATS FOR 'httpd'");
    const auto& series = result.at("results").at(0).at("series").at(0);
    const auto& columns = series.at("columns");
    // The counter is found by column name, so its position does not matter; if it is absent, the
    // method throws.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == "pointsWrittenOK") {
            return series.at("values").at(0).at(i).get<long>();
        }
    }
    throw std::runtime_error("influxd shows no pointsWrittenOK");
}

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

bool accepts_connections(int port) {
    // Serves as a readiness probe: the connection is opened and closed at once.
    const int fd = connect_to(port);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

std::string file_text(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

void make_certificates(const std::string& folder) {
    const std::string openssl = "/usr/bin/openssl";
    std::ofstream(folder + "/server.ext") << "subjectAltName = IP:127.0.0.1\n";
    // The steps run in this order: a test authority, a second authority that signs nothing here,
    // the server key and request, then the server certificate signed by the first authority; the
    // last step needs the files of the first and third.
    const std::vector<std::vector<std::string>> steps{
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", folder + "/ca.key", "-out", folder + "/ca.crt", "-days", "2", "-subj",
         "/CN=picdem test authority"},
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", folder + "/other-ca.key", "-out", folder + "/other-ca.crt", "-days",
         "2", "-subj", "/CN=picdem other authority"},
        {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", folder + "/server.key", "-out", folder + "/server.csr", "-subj",
         "/CN=127.0.0.1"},
        {openssl, "x509", "-req", "-in", folder + "/server.csr", "-CA", folder + "/ca.crt",
         "-CAkey", folder + "/ca.key", "-CAcreateserial", "-out", folder + "/server.crt", "-days",
         "2", "-extfile", folder + "/server.ext"},
    };
    for (const std::vector<std::string>& step : steps) {
        ChildProcess run;
        run.start(step, folder + "/openssl.log");
        // Each run's output is appended to openssl.log, whose whole text goes into the error when
        // a step exits nonzero or takes over 30 s.
        if (run.wait_for_exit(std::chrono::seconds(30)) != 0) {
            throw std::runtime_error("openssl failed: " + file_text(folder + "/openssl.log"));
        }
    }
}

Broker::Broker(std::string folder, const std::string& users, bool tls)
    : folder_(std::move(folder)), port_(free_port()) {
    // Run as root, mosquitto would become the user "mosquitto", who may
    // not enter the test's folder.
    const passwd* user = getpwuid(getuid());
    // Without a passwd entry for the current user, the name root is written.
    std::string config = "user " + std::string(user != nullptr ? user->pw_name : "root") +
                         "\npersistence true\npersistence_location " + folder_ + "/\n" +
                         "listener " + std::to_string(port_) + " 127.0.0.1\n";
    if (tls) {
        tls_port_ = free_port();
        // The TLS listener names ca.crt, server.crt and server.key in the broker's folder, so
        // make_certificates must have run on that folder first.
        config += "listener " + std::to_string(tls_port_) + " 127.0.0.1\ncafile " + folder_ +
                  "/ca.crt\ncertfile " + folder_ + "/server.crt\nkeyfile " + folder_ +
                  "/server.key\n";
    }
    if (users.empty()) {
        config += "allow_anonymous true\n";
    } else {
        const std::string passwords = folder_ + "/passwords";
        // users is written as given, as plain user:password lines for mosquitto_passwd to hash.
        std::ofstream(passwords) << users;
        // Hashes the plain lines in place.
        ChildProcess hashing;
        hashing.start({MOSQUITTO_PASSWD, "-U", passwords}, folder_ + "/mosquitto_passwd.log");
        if (hashing.wait_for_exit(std::chrono::seconds(10)) != 0) {
            throw std::runtime_error("mosquitto_passwd failed");
        }
        config += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    std::ofstream(folder_ + "/mosquitto.conf") << config;
    start();
}

void Broker::start() {
    process_.start({MOSQUITTO, "-c", folder_ + "/mosquitto.conf"}, folder_ + "/mosquitto.log");
    // Only the plain listener is probed; on failure the broker's log goes into the error.
    if (!wait_until([this] { return accepts_connections(port_); }, std::chrono::seconds(20))) {
        throw std::runtime_error("mosquitto did not start: " +
                                 file_text(folder_ + "/mosquitto.log"));
    }
}

void Broker::stop() {
    process_.stop(SIGTERM);
}

MqttSubscriber::MqttSubscriber(int port, std::vector<std::string> topics, const std::string& user,
                               const std::string& password)
    : topics_(std::move(topics)) {
    static int made = 0;
    // The process id and a running count make each client id distinct, so two subscribers in one
    // process do not take over each other's session at the broker.
    const std::string id =
        "test-subscriber-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    // clean_session false lets the broker keep this client's subscriptions and queued QoS 1
    // messages between connections; this is passed back to the callbacks as user data.
    client_ = mosquitto_new(id.c_str(), false, this);
    // Subscribing from the connect callback also renews the subscriptions after every
    // reconnection.
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int code) {
        if (code == 0) {
            static_cast<MqttSubscriber*>(self)->subscribe();
        }
    });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
            // Runs on the network thread started by mosquitto_loop_start; the payload is copied
            // out because the message belongs to the library.
            static_cast<MqttSubscriber*>(self)->add(
                {message->topic,
                 std::string(static_cast<const char*>(message->payload),
                             static_cast<std::size_t>(message->payloadlen)),
                 message->retain});
        });
    if (!user.empty()) {
        mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
    }
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
        static_cast<MqttSubscriber*>(self)->subscribed();
    });
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("the subscriber cannot connect");
    }
    // The constructor returns only after one acknowledgment per topic, so a test that publishes
    // right after construction is not missed.
    const bool ready = wait_until(
        [this] {
            const std::scoped_lock lock(mutex_);
            return subscriptions_ >= topics_.size();
        },
        std::chrono::seconds(20));
    if (!ready) {
        throw std::runtime_error("the subscriber's subscriptions were not acknowledged");
    }
}

void MqttSubscriber::subscribed() {
    const std::scoped_lock lock(mutex_);
    // Called on the network thread; the constructor's wait reads the count under the same mutex.
    ++subscriptions_;
}

MqttSubscriber::~MqttSubscriber() {
    // Disconnecting first lets loop_stop wait for the network thread to end without forcing it.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void MqttSubscriber::subscribe() {
    for (const std::string& topic : topics_) {
        // Every topic is taken at QoS 1, and the message id is not kept.
        mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
    }
}

void MqttSubscriber::add(const MqttReceived& message) {
    const std::scoped_lock lock(mutex_);
    received_.push_back(message);
}

std::vector<MqttReceived> MqttSubscriber::received() const {
    const std::scoped_lock lock(mutex_);
    // Returns a copy, so callers read it without holding the lock while the network thread keeps
    // adding.
    return received_;
}

std::vector<std::string> MqttSubscriber::payloads(const std::string& topic) const {
    // Payloads come in arrival order; received() takes one snapshot, so messages arriving during
    // the loop are left out.
    std::vector<std::string> found;
    for (const MqttReceived& message : received()) {
        if (message.topic == topic) {
            found.push_back(message.payload);
        }
    }
    return found;
}

NodeExporter::NodeExporter(const std::string& folder, const std::string& textfile_folder)
    : port_(free_port()) {
    // Default collectors are off, and only the textfile collector reads the given folder.
    process_.start({NODE_EXPORTER, "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                    "--collector.disable-defaults", "--collector.textfile",
                    "--collector.textfile.directory=" + textfile_folder},
                   folder + "/node-exporter.log");
    if (!wait_until([this] { return accepts_connections(port_); }, std::chrono::seconds(20))) {
        throw std::runtime_error("node_exporter did not start: " +
                                 file_text(folder + "/node-exporter.log"));
    }
}

std::string NodeExporter::scrape() const {
    // Anything but 200 throws, so an error body is never handed back as metrics.
    const HttpReply reply = http_request("http://127.0.0.1:" + std::to_string(port_) + "/metrics");
    if (reply.status != 200) {
        throw std::runtime_error("cannot scrape node_exporter: " + std::to_string(reply.status));
    }
    return reply.body;
}

FixedAnswerServer::FixedAnswerServer(const std::string& folder, int status,
                                     const std::string& content_type, const std::string& body) {
    const std::string output = folder + "/fixed-answer.out";
    process_.start({PYTHON3, FIXED_ANSWER_SERVER, std::to_string(status), content_type, body},
                   output);
    const bool listening = wait_until(
        [&] {
            // The script's first output line carries the port; until a line end appears, the
            // number may be incomplete.
            const std::string said = file_text(output);
            if (said.find('\n') == std::string::npos) {
                return false;
            }
            // stoi reads the leading digits and stops at the line end.
            port_ = std::stoi(said);
            return true;
        },
        std::chrono::seconds(20));
    // The port read must also accept a connection before the server counts as started.
    if (!listening || !accepts_connections(port_)) {
        throw std::runtime_error("the fixed answer server did not start: " + file_text(output));
    }
}

std::string FixedAnswerServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
