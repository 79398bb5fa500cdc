#include "tests/feeds/servers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

} // namespace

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
    if (running()) {
        stop(SIGKILL);
    }
}

void ChildProcess::start(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args(argv.size() + 1, nullptr);
    std::transform(argv.begin(), argv.end(), args.begin(),
                   [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

int ChildProcess::stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    int status = 0;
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
    if (auth_) {
        http_request(url() + "/query", "q=CREATE USER picdem WITH PASSWORD 'secret' WITH ALL "
                                       "PRIVILEGES");
    }
}

void InfluxServer::start() {
    process_.start({INFLUXD, "-config", folder_ + "/influxd.conf"}, folder_ + "/influxd.log");
    const bool up = wait_until([this] { return http_request(url() + "/ping").status == 204; },
                               std::chrono::seconds(30));
    if (!up) {
        throw std::runtime_error("influxd did not answer /ping within 30 s");
    }
}

void InfluxServer::stop() {
    process_.stop(SIGTERM);
}

std::string InfluxServer::url() const {
    return "http://127.0.0.1:" + std::to_string(http_port_);
}

nlohmann::json InfluxServer::query(const std::string& statement,
                                   const std::string& database) const {
    CURL* curl = curl_easy_init();
    char* escaped = curl_easy_escape(curl, statement.c_str(), 0);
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
    if (!first.contains("series")) {
        return nlohmann::json::array();
    }
    return first.at("series").at(0).at("values");
}

long InfluxServer::points_written() const {
    const nlohmann::json result = query("SHOW STATS FOR 'httpd'");
    const auto& series = result.at("results").at(0).at("series").at(0);
    const auto& columns = series.at("columns");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == "pointsWrittenOK") {
            return series.at("values").at(0).at(i).get<long>();
        }
    }
    throw std::runtime_error("influxd shows no pointsWrittenOK");
}
