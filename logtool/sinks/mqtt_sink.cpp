// SPDX-License-Identifier: MIT
#include "logtool/sinks/mqtt_sink.h"

#include "logtool/formats/record_json.h"
#include "logtool/sinks/mqtt_link.h"

#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Records published and not yet acknowledged; the rest wait in the log, so
// that a long outage does not pile them up in memory.
constexpr std::int64_t most_unanswered = 1000;
// How often the follower is asked to come back while PUBACKs are awaited.
constexpr std::chrono::milliseconds ack_poll = 50ms;
constexpr std::chrono::milliseconds reconnect_poll = 1000ms;
// A connection this long in the making, or broken this long, is reported.
constexpr auto down_reported = 3s;
// How long a stopping follower waits for the PUBACKs of what is in flight.
constexpr auto stop_wait = 2s;

class MqttSink : public Sink {
  public:
    MqttSink(std::string name, MqttSettings settings)
        : name_(std::move(name)), settings_(std::move(settings)) {}

    [[nodiscard]] std::string name() const override {
        return name_;
    }

    OfferResult offer(std::span<const FeedItem> items, bool stopping) override {
        if (items.empty()) {
            return {};
        }
        if (!link_ || (needed_.empty() && host_of(items.front()) != host_)) {
            host_ = host_of(items.front());
            link_.reset();
            link_ = std::make_unique<MqttLink>(settings_, host_);
        }
        if (std::string error = link_->error(); !error.empty()) {
            return {0, SinkState::failed, 0ms, error};
        }
        // Records wait in the log, not in memory, while there is no
        // connection; those in flight are sent again by the library.
        if (link_->connected()) {
            publish_new(items);
        }
        if (stopping) {
            const auto until = std::chrono::steady_clock::now() + stop_wait;
            while (link_->acknowledged() < link_->published() &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(10ms);
            }
        }
        const std::size_t taken = take_acknowledged();
        if (link_->down_for() >= down_reported) {
            return {taken, SinkState::retry, reconnect_poll,
                    "no connection to the MQTT broker at " + settings_.host};
        }
        const bool waiting = !needed_.empty() || !link_->connected();
        return {taken, SinkState::ready, waiting ? ack_poll : 0ms, ""};
    }

  private:
    // Publishes the items after those already published, up to one of
    // another host (it waits for a link of its own) or the limit in flight.
    void publish_new(std::span<const FeedItem> items) {
        for (std::size_t i = needed_.size(); i < items.size(); ++i) {
            const FeedItem& item = items[i];
            if (host_of(item) != host_ ||
                link_->published() - link_->acknowledged() >= most_unanswered) {
                return;
            }
            if (item.event == FeedEvent::record &&
                !link_->publish_state(record_json(item).dump())) {
                return;
            }
            needed_.push_back(link_->published());
        }
    }

    std::size_t take_acknowledged() {
        const std::int64_t acknowledged = link_->acknowledged();
        std::size_t taken = 0;
        while (!needed_.empty() && needed_.front() <= acknowledged) {
            needed_.pop_front();
            ++taken;
        }
        return taken;
    }

    std::string name_;
    MqttSettings settings_;
    std::string host_;
    std::unique_ptr<MqttLink> link_;
    // For each item offered and published but not yet taken, oldest first:
    // how many states the broker must have acknowledged for it to be taken.
    std::deque<std::int64_t> needed_;
};

} // namespace

std::unique_ptr<Sink> make_mqtt_sink(const SinkSettings& settings, std::string& problem) {
    const std::string unknown =
        unknown_setting(settings, {"host", "port", "ca-file", "user", "password", "client-id"});
    if (!unknown.empty()) {
        problem = settings.name + ": no such setting: " + unknown;
        return nullptr;
    }
    MqttSettings mqtt;
    mqtt.host = setting(settings, "host", "localhost");
    const auto port = number_setting(settings, "port", 0, problem);
    if (!port) {
        return nullptr;
    }
    if (*port < 0 || *port > 65535) {
        problem = settings.name + ".port: not a port number: " + setting(settings, "port");
        return nullptr;
    }
    mqtt.port = static_cast<int>(*port);
    mqtt.ca_file = setting(settings, "ca-file");
    mqtt.user = setting(settings, "user");
    mqtt.client_id = setting(settings, "client-id");
    const auto password = secret_setting(settings, "password", problem);
    if (!password) {
        return nullptr;
    }
    if (!password->empty() && mqtt.user.empty()) {
        problem = settings.name + ": a password needs a user";
        return nullptr;
    }
    mqtt.password = *password;
    return std::make_unique<MqttSink>(settings.name, mqtt);
}
