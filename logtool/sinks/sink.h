// SPDX-License-Identifier: MIT
// What the follower hands to the sinks that forward a log elsewhere, and
// what each sink tells the follower in return.
//
// The follower reads the log separately for every sink, on a thread of the
// sink's own, and keeps, per sink, the position of the last entry that the
// sink took, in the state file under the sink's name. A slow or unreachable
// sink therefore holds up no other one, and the log itself is the buffer:
// entries that a sink has not taken are offered again, after a restart of
// the follower too, and entries it took are never offered to it again.
#pragma once

#include "logtool/reading/log_entry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

enum class SinkState {
    ready,  // offer more whenever there is more
    retry,  // could not deliver now (server down, busy, 5xx): offer again after `again`
    failed, // will not heal (rejected credentials, no such database): stop with the message
};

struct OfferResult {
    // The serial number of the newest entry that the sink now holds
    // durably, and every one offered before it; 0 for none more than before.
    std::uint64_t held_through = 0;
    SinkState state = SinkState::ready;
    // Offer again after this long even when no new entry comes: the time
    // left before a partial batch is due, or the back-off before a retry.
    // Zero: only when new entries come, or the sink wakes the follower.
    std::chrono::milliseconds again{0};
    std::string message; // what went wrong, for the follower's messages; never holds a secret
};

class Sink {
  public:
    Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    Sink(Sink&&) = delete;
    Sink& operator=(Sink&&) = delete;
    virtual ~Sink() = default;

    // The sink's key in the state file, unique among the sinks of one
    // follower: letters, digits, '-', '_' and '.' only.
    [[nodiscard]] virtual std::string name() const = 0;

    // Once, before the first offer: whether the server can be reached, ""
    // or why not, with the host of the log as far as it is known.
    virtual std::string probe(std::string_view /*host*/) {
        return "";
    }

    // The entries after the last one held, oldest first; the same entries
    // again, with newer ones behind them, until held. Perhaps empty when only
    // the time asked for by `again` has passed. The sink names the newest
    // entry it holds by its serial number, or none while it gathers a batch
    // or waits for its server. With `stopping` the follower is about to end:
    // deliver what can be delivered at once, and do not wait for a fuller
    // batch or retry.
    virtual OfferResult offer(std::span<const LogEntry> entries, bool stopping) = 0;

    // A sink whose server answers later calls wake from any thread, so that
    // the follower offers again at once rather than after `again`.
    virtual void set_waker(const std::function<void()>& /*wake*/) {}

    // From another thread, when the follower stops: a transfer that waits
    // on its server ends soon, as a retry.
    virtual void interrupt() {}
};
