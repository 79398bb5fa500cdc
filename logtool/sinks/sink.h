// SPDX-License-Identifier: MIT
// What the follower hands to the sinks that forward a log elsewhere, and
// what each sink tells the follower in return.
//
// The follower reads the log separately for every sink and keeps, per sink,
// the position of the last item that the sink took, in the state file under
// the sink's name. A slow or unreachable sink therefore holds up no other
// one, and the log itself is the buffer: items that a sink has not taken are
// offered again, after a restart of the follower too, and items it took are
// never offered to it again.
#pragma once

#include "logtool/reading/local_time.h"
#include "logtool/reading/log_line.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

enum class FeedEvent {
    record,       // a record line
    reconnection, // "# closed for retry": the logger lost the board and opens it anew
};

struct FeedItem {
    FeedEvent event;
    Record record;          // for a record: the fields as logged
    int temperature_tenths; // for a record: tenths of a degree, negative where the log means so
    Instant time;           // of the record; for a reconnection, of the record before it
    std::string host;       // from the latest "# HOSTNAME:" line before the item, or ""
    // Counted over everything this sink has been offered, the item included;
    // they go on across restarts of the follower and rotations of the log,
    // so they only ever grow.
    std::int64_t records_total;
    std::int64_t reconnections_total;
};

enum class SinkState {
    ready,  // offer more whenever there is more
    retry,  // could not deliver now (server down, busy, 5xx): offer again after `again`
    failed, // will not heal (rejected credentials, no such database): stop with the message
};

struct OfferResult {
    std::size_t taken = 0; // items from the front that the sink now holds durably
    SinkState state = SinkState::ready;
    // Offer again after this long even when no new item comes: the time
    // left before a partial batch is due, or the back-off before a retry.
    // Zero: only when new items come.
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

    // The items after the last one taken, oldest first; the same items
    // again, with newer ones behind them, until taken. Empty when only the
    // time asked for by `again` has passed. The sink takes all, a part from
    // the front, or none while it gathers a batch. With `stopping` the
    // follower is about to end: deliver what can be delivered at once, and
    // do not wait for a fuller batch or retry.
    virtual OfferResult offer(std::span<const FeedItem> items, bool stopping) = 0;
};
