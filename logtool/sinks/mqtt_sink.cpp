// SPDX-License-Identifier: MIT
// The MQTT sink: every record as JSON on picdem/<host>/state with QoS 1, the
// host's availability, and Home Assistant discovery configs.
#include "logtool/sinks/settings.h"

#include "logtool/formats/record_json.h"
#include "logtool/sinks/mqtt_link.h"

#include <atomic>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Records published and not yet acknowledged; the rest wait in the log, so
// that a long outage does not pile them up in memory, and a follower killed
// meanwhile sends no more than these again.
constexpr std::int64_t most_unanswered = 20;
// How often the follower is asked to come back while PUBACKs are awaited,
// should the broker's answer not wake it.
constexpr std::chrono::milliseconds ack_poll = 50ms;
constexpr std::chrono::milliseconds reconnect_poll = 1000ms;
// A connection this long in the making, or broken this long, is reported.
constexpr auto down_reported = 3s;
// How long a stopping follower waits for the PUBACKs of what is in flight,
// and a starting one for its first connection.
constexpr auto stop_wait = 500ms;
constexpr auto probe_wait = 2s;

using S = MqttSettings;

constexpr std::array<Setting<S>, 6> declared{{
    {{"host", SettingType::text, "localhost", ""}, &S::host},
    {{"port", SettingType::number, "", "1883; 8883 with ca-file"}, &S::port},
    {{"ca-file", SettingType::path, "", ""}, &S::ca_file},
    {{"user", SettingType::text, "", ""}, &S::user},
    {{"password", SettingType::secret, "", ""}, &S::password},
    {{"client-id", SettingType::text, "", "picdem-log-HOST"}, &S::client_id},
}};

class MqttSink : public Sink {
  public:
    MqttSink(std::string name, MqttSettings settings)
        : name_(std::move(name)), settings_(std::move(settings)) {}

    [[nodiscard]] std::string name() const override {
        return name_;
    }

    void set_waker(const std::function<void()>& wake) override {
        wake_ = wake;
    }

    void interrupt() override {
        interrupted_ = true;
    }

    std::string probe(std::string_view host) override {
        LogEntry entry;
        entry.host = host;
        connect_for(host_of(entry));
        const auto until = std::chrono::steady_clock::now() + probe_wait;
        while (!link_->connected() && link_->error().empty() && !interrupted_ &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        if (std::string error = link_->error(); !error.empty()) {
            return error;
        }
        return link_->connected() ? "" : "no connection to the MQTT broker at " + broker();
    }

    OfferResult offer(std::span<const LogEntry> items, bool stopping) override {
        if (items.empty()) {
            return {};
        }
        if (!link_ || (needed_.empty() && host_of(items.front()) != host_)) {
            connect_for(host_of(items.front()));
        }
        if (const std::string error = link_->error(); !error.empty()) {
            return {0, SinkState::failed, 0ms, error};
        }
        // Records wait in the log, not in memory, while there is no
        // connection; those in flight are sent again by the library.
        if (link_->connected()) {
            publish_new(items);
        }
        if (stopping) {
            const auto until = std::chrono::steady_clock::now() + stop_wait;
            while (link_->acknowledged() < link_->published() && !interrupted_ &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(10ms);
            }
        }
        const std::uint64_t held = held_through();
        if (link_->down_for() >= down_reported) {
            return {held, SinkState::retry, reconnect_poll,
                    "no connection to the MQTT broker at " + broker()};
        }
        const bool waiting = !needed_.empty() || !link_->connected();
        return {held, SinkState::ready, waiting ? ack_poll : 0ms, ""};
    }

  private:
    void connect_for(const std::string& host) {
        host_ = host;
        link_.reset();
        link_ = std::make_unique<MqttLink>(settings_, host_);
        link_->set_waker(wake_);
    }

    [[nodiscard]] std::string broker() const {
        return settings_.host + (settings_.port != 0 ? ":" + std::to_string(settings_.port) : "");
    }

    // Publishes the entries after the last one published, up to one of
    // another host (it waits for a link of its own) or the limit in flight.
    // Entries are known by their serial numbers, so that what the follower
    // offers again is never published twice.
    void publish_new(std::span<const LogEntry> items) {
        for (const LogEntry& item : items) {
            if (item.serial <= published_through_) {
                continue;
            }
            if (host_of(item) != host_ ||
                link_->published() - link_->acknowledged() >= most_unanswered) {
                return;
            }
            if (item.kind == EntryKind::record && !link_->publish_state(record_json(item).dump())) {
                return;
            }
            needed_.push_back({item.serial, link_->published()});
            published_through_ = item.serial;
        }
    }

    // The newest entry whose state, and every one before it, the broker
    // has acknowledged; 0 when no more than before.
    std::uint64_t held_through() {
        const std::int64_t acknowledged = link_->acknowledged();
        std::uint64_t held = 0;
        while (!needed_.empty() && needed_.front().acknowledgments <= acknowledged) {
            held = needed_.front().serial;
            needed_.pop_front();
        }
        return held;
    }

    struct Published {
        std::uint64_t serial;
        // How many states the broker must have acknowledged for it to be held.
        std::int64_t acknowledgments;
    };

    std::string name_;
    MqttSettings settings_;
    std::function<void()> wake_;
    std::string host_;
    std::unique_ptr<MqttLink> link_;
    std::deque<Published> needed_; // published, not yet held, oldest first
    std::uint64_t published_through_ = 0;
    std::atomic<bool> interrupted_{false};
};

std::unique_ptr<Sink> make(const std::string& name, MqttSettings settings, std::string& problem) {
    if (settings.port > 65535) {
        problem = name + ".port: not a port number: " + std::to_string(settings.port);
        return nullptr;
    }
    if (!settings.password.empty() && settings.user.empty()) {
        problem = name + ": a password needs a user";
        return nullptr;
    }
    if (!settings.password.empty() && settings.ca_file.empty()) {
        warn_clear_text(name, settings.host);
    }
    return std::make_unique<MqttSink>(name, std::move(settings));
}

} // namespace

extern constinit const SinkKind mqtt_sink = sink_kind<declared, make>("mqtt", "MQTT");
