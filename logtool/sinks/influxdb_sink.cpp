// SPDX-License-Identifier: MIT
#include "logtool/sinks/influxdb_sink.h"

#include "logtool/formats/line_protocol.h"
#include "logtool/sinks/influxdb_answer.h"

#include <algorithm>
#include <atomic>
#include <curl/curl.h>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The backoff starts at zero, so the first failure clamps 0 × 2 up to this value; later failures
// give 1000, 2000, 4000 and then stay at 5000 ms.
constexpr milliseconds first_backoff{500};
// Short enough that a server back after an outage gets records within seconds.
constexpr milliseconds longest_backoff{5000};
// A stopping follower waits no longer for its last batch.
constexpr milliseconds stop_timeout{1000};
constexpr milliseconds probe_timeout{2000};
// The largest number of bytes of a server's answer kept for error messages.
constexpr std::size_t longest_reply = 1024;

// Keeps only what still fits under longest_reply: with 1000 bytes held and 100 arriving, 24 are
// appended. It still reports every byte as taken, because a smaller return makes curl abort the
// transfer with a write error.
std::size_t keep_reply(char* data, std::size_t size, std::size_t count, void* reply) {
    auto& text = *static_cast<std::string*>(reply);
    text.append(data, std::min(size * count, longest_reply - std::min(longest_reply, text.size())));
    return size * count;
}

// Ends a transfer once the follower stops.
int check_interrupt(void* interrupted, curl_off_t /*download_total*/, curl_off_t /*downloaded*/,
                    curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
    // A nonzero return makes curl abort the running transfer, which post reports as a retry.
    return static_cast<std::atomic<bool>*>(interrupted)->load() ? 1 : 0;
}

// One curl easy handle serves both probe and offer, and setup resets it before each request, so
// the two must not run at the same time.
class InfluxdbSink final : public Sink {
  public:
    InfluxdbSink(std::string name, InfluxdbSettings settings)
        : name_(std::move(name)), settings_(std::move(settings)), curl_(curl_easy_init()) {
        // The escape keeps characters such as '&' or spaces in the database name from breaking the
        // query string; a length of 0 makes curl measure the string itself.
        char* database = curl_easy_escape(curl_, settings_.database.c_str(), 0);
        write_url_ = settings_.url + "/write?precision=s&db=" + database;
        curl_free(database);
        // The header list is built once and freed only in the destructor, because curl keeps a
        // pointer to it rather than a copy.
        headers_ = curl_slist_append(headers_, "Content-Type: text/plain; charset=utf-8");
        if (!settings_.token.empty()) {
            headers_ =
                curl_slist_append(headers_, ("Authorization: Token " + settings_.token).c_str());
        }
    }
    ~InfluxdbSink() override {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }

    [[nodiscard]] std::string name() const override {
        return name_;
    }

    // GETs /ping and returns "" for any 2xx status; otherwise it returns a message that quotes the
    // start of the answer.
    std::string probe(std::string_view /*host*/) override {
        std::string reply;
        setup(settings_.url + "/ping", probe_timeout, reply);
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        const CURLcode code = curl_easy_perform(curl_);
        if (code != CURLE_OK) {
            return "cannot reach InfluxDB at " + settings_.url + ": " + curl_easy_strerror(code);
        }
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status >= 200 && status < 300
                   ? ""
                   : "InfluxDB at " + settings_.url + " answered " + std::to_string(status) +
                         " to a ping: " + answer_on_one_line(reply);
    }

    void interrupt() override {
        interrupted_ = true;
    }

    // Small batches wait for more entries unless a retry or a stop is pending. With batch 100 and
    // batch_time 1000 ms, 30 entries at 0 ms and again at 400 ms give again = 600 ms. After 1000
    // ms, or once 100 entries are there, they are sent.
    OfferResult offer(std::span<const LogEntry> items, bool stopping) override {
        if (items.empty()) {
            return {};
        }
        const auto now = Clock::now();
        const auto batch = static_cast<std::size_t>(settings_.batch);
        if (items.size() < batch && retried_ == 0 && !stopping) {
            if (!gathering_since_) {
                gathering_since_ = now;
            }
            const auto waited = std::chrono::duration_cast<milliseconds>(now - *gathering_since_);
            if (waited < settings_.batch_time) {
                return {0, SinkState::ready, settings_.batch_time - waited, ""};
            }
        }
        gathering_since_.reset();
        // A batch that failed is sent again as it was, not grown by what came
        // since: a server that took it after all then holds one batch twice
        // at most.
        const std::size_t count = std::min(items.size(), retried_ > 0 ? retried_ : batch);
        body_.clear();
        for (const LogEntry& item : items.first(count)) {
            append_point(body_, item);
        }
        // If no entry yields a line-protocol point, no request is made.
        OfferResult result =
            body_.empty()
                ? OfferResult{}
                : post(stopping ? std::min(stop_timeout, settings_.timeout) : settings_.timeout);
        // The next call sends the same count. The backoff doubles each time, within first_backoff
        // and longest_backoff.
        if (result.state == SinkState::retry) {
            retried_ = count;
            backoff_ = std::clamp(backoff_ * 2, first_backoff, longest_backoff);
            result.again = backoff_;
            return result;
        }
        retried_ = 0;
        backoff_ = milliseconds{0};
        if (result.state == SinkState::ready) {
            // Everything up to the last entry sent is now stored in InfluxDB.
            result.held_through = items[count - 1].serial;
        }
        return result;
    }

  private:
    // The reset clears the previous request's options, such as POST fields. NOSIGNAL lets timeouts
    // work off the main thread. NOPROGRESS 0 is needed for check_interrupt to be called at all.
    void setup(const std::string& url, milliseconds timeout, std::string& reply) {
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, keep_reply);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, check_interrupt);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &interrupted_);
        if (!settings_.user.empty()) {
            curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(curl_, CURLOPT_USERNAME, settings_.user.c_str());
            curl_easy_setopt(curl_, CURLOPT_PASSWORD, settings_.password.c_str());
        }
        if (!settings_.ca_file.empty()) {
            curl_easy_setopt(curl_, CURLOPT_CAINFO, settings_.ca_file.c_str());
        }
    }

    // A transport failure always means retry. A received status is judged by write_outcome
    // together with the kept answer.
    OfferResult post(milliseconds timeout) {
        std::string reply;
        setup(write_url_, timeout, reply);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        const CURLcode code = curl_easy_perform(curl_);
        const std::string where = "InfluxDB at " + settings_.url;
        if (code != CURLE_OK) {
            return {0, SinkState::retry, {}, where + ": " + curl_easy_strerror(code)};
        }
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return write_outcome(status, reply, where);
    }

    std::string name_;
    InfluxdbSettings settings_;
    CURL* curl_;
    curl_slist* headers_ = nullptr;
    std::string write_url_;
    std::string body_;
    std::optional<Clock::time_point> gathering_since_;
    milliseconds backoff_{0};
    std::size_t retried_ = 0; // the size of the batch that failed last, until it is delivered
    // Set only by interrupt() and never cleared, so once set, every later transfer is aborted by
    // check_interrupt.
    std::atomic<bool> interrupted_{false};
};

} // namespace

// The settings are used as given; they are expected to have been checked before this call.
std::unique_ptr<Sink> influxdb_sink_of(std::string name, InfluxdbSettings settings) {
    return std::make_unique<InfluxdbSink>(std::move(name), std::move(settings));
}
