// SPDX-License-Identifier: MIT
#include "tests/feeds/chaos_rig.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// create_directory returns false without throwing when the folder already exists.
std::string made_folder(const TempFolder& folder, const std::string& name) {
    std::filesystem::create_directory(folder.path(name));
    return folder.path(name);
}

// Our own child whose command line holds the argument: influxd as
// ChildProcess runs it, without access to the ChildProcess itself.
pid_t child_with_argument(const std::string& argument) {
    // Only the numeric entries of /proc are processes.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The name is searched for from the right because a command name may itself hold ')' or
        // spaces; the fields after the last ')' start with the state, then the parent pid.
        const std::string stat = read_file(entry.path() / "stat");
        const std::size_t name_end = stat.rfind(')');
        // After the command's name in parentheses: the state, then the parent.
        std::istringstream fields(name_end == std::string::npos ? "" : stat.substr(name_end + 1));
        char state = 0;
        pid_t parent = 0;
        // Only our own children qualify, so an influxd run by someone else on the machine is never
        // signalled.
        if (!(fields >> state >> parent) || parent != getpid()) {
            continue;
        }
        const std::string command = read_file(entry.path() / "cmdline");
        // cmdline separates the arguments with NULs; framing the argument with NULs on both sides
        // matches a whole argument, never just a part of one.
        if (command.find(std::string(1, '\0') + argument + '\0') != std::string::npos) {
            return std::stoi(name);
        }
    }
    throw std::runtime_error("no child runs with " + argument);
}

// Only the first occurrence is replaced. An absent text throws, so a changed shipped rotation
// fails the rig instead of quietly rotating the wrong file.
void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        throw std::runtime_error("the shipped rotation has no \"" + from + "\" any more");
    }
    text.replace(at, from.size(), to);
}

} // namespace

std::string fault_name(Fault fault) {
    // Indexed by the enum's value, so the names must keep Fault's order; at() throws for a value
    // outside them.
    constexpr std::array names{"none",
                               "rotation",
                               "follower SIGKILL",
                               "follower SIGTERM",
                               "influxd SIGSTOP",
                               "influxd SIGKILL",
                               "mosquitto restart"};
    return names.at(static_cast<std::size_t>(fault));
}

ChaosRig::ChaosRig(const TempFolder& folder_, bool delaycompress)
    : folder(folder_), influx(made_folder(folder_, "influxd")),
      broker(made_folder(folder_, "broker")) {
    made_folder(folder, "textfiles");
    influx.create_database("picdem");
    // mosquitto drops what is queued for a subscriber beyond 1000 messages;
    // a backfill after a long outage is more, and not the follower's loss.
    broker.stop();
    std::ofstream(folder.path("broker/mosquitto.conf"), std::ios::app) << "max_queued_messages 0\n";
    broker.start();
    // The subscriber is made before any follower runs, so no state is published before it listens.
    subscriber = std::make_unique<StateSubscriber>(broker.port());
    const std::string conf = folder.write_file(
        "follow.conf", "log = " + log + "\n[influxdb]\nurl = " + influx.url() +
                           "\ndatabase = picdem\n[mqtt]\nhost = 127.0.0.1\nport = " +
                           std::to_string(broker.port()) + "\n[prometheus]\nfile = " + prom_file +
                           "\n");
    chmod(conf.c_str(), 0600);
    // The shipped rotation on the test's log, keeping every copy so that
    // every record stays in some file.
    std::string rotation = read_file(PICDEM_LOGROTATE_CONF);
    replace_once(rotation, "/var/log/picdem-logger/temp.log", log);
    // Keeping up to 1000 copies means no rotation deletes a file whose records read_back must
    // find.
    replace_once(rotation, "rotate 12", "rotate 1000");
    if (!delaycompress) {
        // Without delaycompress, logrotate compresses temp.log.1 in the same run that makes it.
        replace_once(rotation, "\tdelaycompress\n", "");
    }
    rotation_conf_ = folder.write_file("logrotate.conf", rotation);
}

void ChaosRig::start_follower() {
    follower_.start({PICDEM_LOG, "follow", "--config", folder.path("follow.conf"), "--state",
                     folder.path("follow.state"), "--from-start"},
                    folder.path("follower.out"));
}

void ChaosRig::end_follower_with(int signal) {
    if (!follower_.running()) {
        return; // kill(-1, ...) would reach every process
    }
    const auto sent = ChaosClock::now();
    kill(follower_.pid(), signal);
    int status = follower_.wait_for_exit(30s);
    if (status < 0) {
        problems.push_back("the follower did not end within 30 s of signal " +
                           std::to_string(signal));
        status = follower_.stop(SIGKILL);
    }
    // SIGKILL gives 128 + 9 = 137, as a killed process's status is reported here; SIGTERM must end
    // the follower with 0.
    const int expected = signal == SIGKILL ? 128 + SIGKILL : 0;
    if (status != expected) {
        problems.push_back("the follower ended with " + std::to_string(status) + " on signal " +
                           std::to_string(signal));
    }
    // Only SIGTERM is timed, from the signal to the exit.
    if (signal == SIGTERM) {
        term_seconds.push_back(std::chrono::duration<double>(ChaosClock::now() - sent).count());
    }
}

// The downtime is cut into rotations + 1 equal gaps: 4 s and 3 rotations rotate at 1, 2 and 3 s
// and start the follower at 4 s. The event spans the signal to the restart.
void ChaosRig::restart_follower(int signal, ChaosClock::duration down, int rotations) {
    const auto begin = ChaosClock::now();
    end_follower_with(signal);
    for (int i = 0; i < rotations; ++i) {
        idle(down / (rotations + 1));
        rotate();
    }
    idle(down / (rotations + 1));
    start_follower();
    events.push_back({signal == SIGKILL ? Fault::follower_kill : Fault::follower_term, begin,
                      ChaosClock::now()});
}

// Returns -1 when no follower runs; one that ignores SIGTERM for 60 s is killed and its status
// returned instead.
int ChaosRig::end_follower() {
    if (!follower_.running()) {
        return -1;
    }
    kill(follower_.pid(), SIGTERM);
    const int status = follower_.wait_for_exit(60s);
    return status >= 0 ? status : follower_.stop(SIGKILL);
}

void ChaosRig::check_follower() {
    if (!follower_.running()) {
        return;
    }
    // A zero wait only polls; a negative status means it still runs. A follower that ended by
    // itself is started again so the run goes on, and the exit is noted.
    if (const int status = follower_.wait_for_exit(0ms); status >= 0) {
        problems.push_back("the follower ended by itself with " + std::to_string(status));
        start_follower();
    }
}

void ChaosRig::rotate() {
    const auto begin = ChaosClock::now();
    ChildProcess logrotate;
    // -f rotates whatever the size or age, and -s keeps logrotate's own status file inside the
    // temp folder.
    logrotate.start({LOGROTATE, "-f", "-s", folder.path("logrotate.status"), rotation_conf_},
                    folder.path("logrotate.out"));
    if (const int status = logrotate.wait_for_exit(60s); status != 0) {
        problems.push_back("logrotate ended with " + std::to_string(status) + ": " +
                           read_file(folder.path("logrotate.out")));
    }
    events.push_back({Fault::rotation, begin, ChaosClock::now()});
}

void ChaosRig::stop_influx(ChaosClock::duration how_long) {
    // The pid is kept so that continue_influx, called by idle when influx_due_ passes, can send
    // SIGCONT. The event ends at the planned time until continue_influx corrects it.
    influx_pid_stopped_ = child_with_argument(folder.path("influxd/influxd.conf"));
    kill(influx_pid_stopped_, SIGSTOP);
    influx_due_ = ChaosClock::now() + how_long;
    events.push_back({Fault::influx_stop, ChaosClock::now(), influx_due_});
}

void ChaosRig::continue_influx() {
    // Does nothing when influxd is not stopped; resetting the pid to -1 makes influx_stopped
    // false.
    if (!influx_stopped()) {
        return;
    }
    kill(influx_pid_stopped_, SIGCONT);
    influx_pid_stopped_ = -1;
    // The latest influx_stop event gets the moment influxd actually continued as its end.
    const auto last = std::find_if(events.rbegin(), events.rend(), [](const FaultEvent& event) {
        return event.kind == Fault::influx_stop;
    });
    if (last != events.rend()) {
        last->end = ChaosClock::now();
    }
}

void ChaosRig::kill_influx() {
    const auto begin = ChaosClock::now();
    sample_influx(Fault::influx_kill);
    try {
        // The count of the run about to die is added to influx_written_before_, so that later
        // samples total the writes over every run of influxd.
        influx_written_before_ += influx.points_written();
    } catch (const std::exception&) { // NOLINT(bugprone-empty-catch)
        // Under heavy load: the count of extra writes comes out short.
    }
    kill(child_with_argument(folder.path("influxd/influxd.conf")), SIGKILL);
    influx.stop(); // only collects the killed process
    influx.start();
    events.push_back({Fault::influx_kill, begin, ChaosClock::now()});
}

void ChaosRig::restart_broker(ChaosClock::duration down) {
    const auto begin = ChaosClock::now();
    broker.stop();
    idle(down);
    broker.start();
    events.push_back({Fault::broker, begin, ChaosClock::now()});
}

// The do-while checks at least once, even for a zero duration. The steps of at most 20 ms let
// influxd continue and a dead follower restart within about 20 ms of their time.
void ChaosRig::idle(ChaosClock::duration how_long) {
    const auto end = ChaosClock::now() + how_long;
    do {
        if (influx_stopped() && ChaosClock::now() >= influx_due_) {
            continue_influx();
        }
        check_follower();
        std::this_thread::sleep_for(std::min<ChaosClock::duration>(20ms, how_long));
    } while (ChaosClock::now() < end);
}

long ChaosRig::influx_distinct() const {
    const nlohmann::json result = influx.query("SELECT COUNT(temperature_c) FROM picdem", "picdem");
    const nlohmann::json& first = result.at("results").at(0);
    // An empty measurement has no "series" and counts 0; the count is in the second column of the
    // first row, after the time.
    return first.contains("series") ? first["series"][0]["values"][0][1].get<long>() : 0;
}

// A failed sample is dropped, and while influxd is stopped none is taken, so influx_samples may
// have fewer entries than faults.
void ChaosRig::sample_influx(Fault next) {
    if (influx_stopped()) {
        return; // it would not answer; the interval goes on with the stop
    }
    try {
        const long written = influx_written_before_ + influx.points_written();
        influx_samples.push_back({next, written, influx_distinct()});
    } catch (const std::exception&) { // NOLINT(bugprone-empty-catch)
        // A slow answer under load costs one sample, not the run.
    }
}

std::string ChaosRig::follower_output() const {
    return read_file(folder.path("follower.out"));
}
