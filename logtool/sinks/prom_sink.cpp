// SPDX-License-Identifier: MIT
// The Prometheus sink: the latest record and the running counts in a file
// that node_exporter's textfile collector serves.
#include "logtool/sinks/settings.h"

#include "logtool/files/atomic_file.h"
#include "logtool/files/trusted_file.h"
#include "logtool/formats/prom_text.h"
#include "logtool/formats/record_json.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// A backfill offers thousands of records a second; the file shows only the
// newest, so it is written at most this often.
constexpr std::chrono::milliseconds write_interval{1000};
// A file that cannot be written (full disk, folder gone) is tried again after this.
constexpr std::chrono::milliseconds retry_interval{5000};

// The file this sink wrote before, for its gauges: far smaller than this,
// and never through a link or from a FIFO or a device.
constexpr std::size_t longest_textfile = 1 << 16;

std::string file_content(const std::string& path) {
    std::string problem;
    return read_regular_file(path, longest_textfile, false, problem).value_or("");
}

struct PrometheusSettings {
    std::string file;
};

constexpr std::array<Setting<PrometheusSettings>, 1> declared{{
    {{"file", SettingType::path, "", "required: a *.prom file in node_exporter's textfile folder"},
     &PrometheusSettings::file},
}};

class PrometheusSink : public Sink {
  public:
    PrometheusSink(std::string name, std::string path)
        : name_(std::move(name)), path_(std::move(path)),
          record_gauges_(prom_record_gauges_of(file_content(path_))) {}

    [[nodiscard]] std::string name() const override {
        return name_;
    }

    OfferResult offer(std::span<const LogEntry> items, bool stopping) override {
        if (items.empty()) {
            return {};
        }
        const auto since_written = Clock::now() - written_;
        if (!stopping && since_written < write_interval) {
            return {0, SinkState::ready,
                    std::chrono::ceil<std::chrono::milliseconds>(write_interval - since_written),
                    ""};
        }
        const LogEntry& newest = items.back();
        const std::string host = host_of(newest);
        const auto newest_record =
            std::find_if(items.rbegin(), items.rend(),
                         [](const LogEntry& item) { return item.kind == EntryKind::record; });
        const std::string gauges = newest_record == items.rend()
                                       ? record_gauges_
                                       : prom_record_gauges(*newest_record, host);
        const std::string error = replace_file(path_, gauges + prom_counters(newest, host));
        written_ = Clock::now();
        if (!error.empty()) {
            return {0, SinkState::retry, retry_interval, error};
        }
        record_gauges_ = gauges;
        return {items.back().serial, SinkState::ready, std::chrono::milliseconds{0}, ""};
    }

  private:
    std::string name_;
    std::string path_;
    std::string record_gauges_; // of the newest record written so far
    Clock::time_point written_{};
};

std::unique_ptr<Sink> make(const std::string& name, PrometheusSettings settings,
                           std::string& problem) {
    if (is_other_than_regular(settings.file)) {
        problem = name + ".file: " + settings.file + " is not a regular file";
        return nullptr;
    }
    if (settings.file.empty() || !settings.file.ends_with(".prom")) {
        problem = name + ".file: give a path ending in .prom in node_exporter's textfile folder";
        return nullptr;
    }
    return std::make_unique<PrometheusSink>(name, std::move(settings.file));
}

} // namespace

extern constinit const SinkKind prometheus_sink =
    sink_kind<declared, make>("prometheus", "Prometheus");
