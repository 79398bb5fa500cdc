// SPDX-License-Identifier: MIT
#include "tests/feeds/chaos_log.h"

#include "tests/feeds/records.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>
#include <zlib.h>

namespace {

// 2026-12-31T23:30:00Z: the records run into a new year, so the date field
// changes in every one of its parts.
constexpr std::int64_t first_utc = 1798759800;

// The date text of the logger's comment lines, as date(1) writes it.
std::string date_text(std::int64_t utc) {
    const auto t = static_cast<std::time_t>(utc);
    std::tm local{};
    localtime_r(&t, &local);
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), "%a %b %e %H:%M:%S %Z %Y", &local);
    return text.data();
}

// Values that matter to the sinks: below zero (256,0 and more), the edges
// around it, an unknown light range, saturation, and ordinary ones.
TruthRecord next_values(std::mt19937& rng, std::int64_t utc) {
    constexpr std::array factors{1, 2, 4, 8, 120};
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    const int kind = pick(0, 99);
    const int factor = factors.at(static_cast<std::size_t>(pick(0, 4)));
    TruthRecord r{utc, pick(150, 300), pick(0, 31999) * factor, false, ChaosClock::now()};
    if (kind < 15) {
        r.logged_tenths = pick(5000, 5119); // -12,0 to -0,1
    } else if (kind < 20) {
        r.logged_tenths = 2560; // the first value that means below zero
    } else if (kind < 25) {
        r.logged_tenths = kind % 2 == 0 ? 2559 : 0;
    } else if (kind < 33) {
        r.light = -1;
        r.saturated = kind % 4 == 0;
    } else if (kind < 41) {
        r.light = pick(32000, 32767) * factor;
        r.saturated = true;
    }
    return r;
}

} // namespace

std::string TruthRecord::line() const {
    return record_line(utc, logged_tenths, light, saturated);
}

LogWriter::LogWriter(std::string path, unsigned seed, int per_second)
    : path_(std::move(path)), seed_(seed),
      period_(std::chrono::nanoseconds(std::chrono::seconds(1)) / per_second),
      next_utc_(first_utc) {
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + path_);
    }
}

LogWriter::~LogWriter() {
    stop();
    close(fd_);
}

void LogWriter::start() {
    thread_ = std::thread([this] { run(); });
}

void LogWriter::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::vector<TruthRecord> LogWriter::records() const {
    const std::scoped_lock lock(mutex_);
    return records_;
}

void LogWriter::put(const std::string& text) const {
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot append to " + path_);
    }
}

void LogWriter::start_up_lines(bool after_retry) {
    if (after_retry) {
        // Five failed cycles of 5 s, then 10 s with the board closed.
        next_utc_ += 35;
        put("# " + date_text(next_utc_) + "\n");
        put("# closed for retry\n");
        ++reconnections_;
    }
    put("# HOSTNAME: " + chaos_host + "\n");
    put("# Locating Microchip(tm) PICDEM(tm) FS USB Demo Board (vendor 0x04d8/product 0x000c)\n");
    std::array<char, 96> found{};
    std::snprintf(found.data(), found.size(),
                  "# Found USB PICDEM FS USB Demo Board as device '%03d' on USB bus 001 - ",
                  device_++ % 128);
    // The logger writes the rest of this line once the board is claimed.
    put(found.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    put(" Communication established. :" + date_text(next_utc_) + "\n");
    ++next_utc_;
}

void LogWriter::run() {
    std::mt19937 rng(seed_);
    start_up_lines(false);
    auto due = ChaosClock::now();
    while (!stopping_) {
        const int event = std::uniform_int_distribution<int>(0, 999)(rng);
        if (event < 3) {
            start_up_lines(true);
        } else if (event == 3) {
            next_utc_ += 30; // the service started the logger again
            start_up_lines(false);
        }
        std::this_thread::sleep_until(due);
        due += period_;
        TruthRecord record = next_values(rng, next_utc_++);
        record.written = ChaosClock::now();
        {
            // Kept before the write, so that a record in a file is always known.
            const std::scoped_lock lock(mutex_);
            records_.push_back(record);
        }
        put(record.line() + "\n");
    }
}

HeldLog read_back(const std::string& log, const std::vector<TruthRecord>& truth) {
    std::unordered_map<std::string, std::int64_t> known;
    for (const TruthRecord& record : truth) {
        known.emplace(record.line(), record.utc);
    }
    HeldLog held;
    const std::filesystem::path path(log);
    const std::string prefix = path.filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        const std::string rest = name.starts_with(prefix) ? name.substr(prefix.size()) : "";
        const std::string number = rest.ends_with(".gz") ? rest.substr(0, rest.size() - 3) : rest;
        if (name == path.filename() ||
            (!number.empty() && std::all_of(number.begin(), number.end(), [](unsigned char c) {
                return std::isdigit(c) != 0;
            }))) {
            held.files.push_back(name);
        }
    }
    std::sort(held.files.begin(), held.files.end());
    for (const std::string& name : held.files) {
        // gzread reads a plain file as it is.
        gzFile file = gzopen((path.parent_path() / name).c_str(), "rb");
        if (file == nullptr) {
            throw std::runtime_error("cannot read " + name);
        }
        std::string text;
        std::array<char, 65536> buffer{};
        for (int got; (got = gzread(file, buffer.data(), buffer.size())) > 0;) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        gzclose(file);
        // A line cut off at the end of a copy is whole in no file.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1) {
            const std::string line = text.substr(at, end - at);
            if (const auto found = known.find(line); found != known.end()) {
                ++held.records[found->second];
            } else if (line == "# closed for retry") {
                ++held.reconnections;
            } else if (!line.starts_with("# ") &&
                       !line.starts_with(" Communication established. :")) {
                held.unknown.emplace_back(name).append(": ").append(line);
            }
        }
    }
    return held;
}
