// SPDX-License-Identifier: MIT
// The board's answers to the host's usbfs requests on its device node.
#include "sim/board_sim.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace sim {

namespace {

// Maps a scripted step to its log kind; the return after the switch covers a value outside the
// enum.
Exchange::Kind outcome(Step::Kind kind) {
    switch (kind) {
    case Step::reply:
        return Exchange::reply;
    case Step::withhold:
        return Exchange::withhold;
    case Step::fail_write:
        return Exchange::fail_write;
    }
    return Exchange::withhold;
}

// The node is a plain file, so the library's select() returns at once;
// without this pause between empty reaps its poll loop would spin.
constexpr std::chrono::milliseconds empty_reap_pause{1};

} // namespace

// The stall is read under the lock but slept without it, so the test thread can still call the
// Board while a configuration request hangs; TRUE claims every request as handled.
gboolean Board::on_ioctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (request == USBDEVFS_SETCONFIGURATION) {
        std::chrono::milliseconds stall{};
        {
            const std::scoped_lock lock(mutex_);
            stall = configuration_stall_;
        }
        std::this_thread::sleep_for(stall);
    }
    const std::scoped_lock lock(mutex_);
    const Outcome answered = answer(client, request, arg);
    umockdev_ioctl_client_complete(client, answered.result, answered.error);
    return TRUE;
}

Board::Outcome Board::answer(UMockdevIoctlClient* client, unsigned long request,
                             UMockdevIoctlData* arg) {
    // A gone handle gets ENODEV for every request, yet a command written to it is still logged, as
    // gone.
    if (gone(client)) {
        if (request == USBDEVFS_SUBMITURB) {
            record_gone_command(arg);
        }
        return {-1, ENODEV};
    }
    switch (request) {
    case USBDEVFS_CONNECTINFO:
    case USBDEVFS_RELEASEINTERFACE:
        return done;
    case USBDEVFS_SETCONFIGURATION:
        return set_configuration(client);
    case USBDEVFS_CLAIMINTERFACE:
        // The claim fails only when told to; otherwise it succeeds without keeping any state.
        return fail_claim_ ? Outcome{-1, EBUSY} : done;
    case USBDEVFS_SUBMITURB:
        return submit(arg);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        return reap(arg);
    case USBDEVFS_DISCARDURB:
        return discard(arg);
    default:
        // Includes USBDEVFS_IOCTL, which the library tries on every device.
        return {-1, ENOTTY};
    }
}

// unplug copies the configured clients here, so a handle open at the unplug stays gone after a
// replug while newly opened handles work.
bool Board::gone(UMockdevIoctlClient* client) const {
    return !plugged_ ||
           std::find(dead_clients_.begin(), dead_clients_.end(), client) != dead_clients_.end();
}

// A client counts as an opened handle on its first configuration only; the weak reference makes
// its finalization call on_vanished, which counts the close.
Board::Outcome Board::set_configuration(UMockdevIoctlClient* client) {
    if (fail_configuration_) {
        return {-1, EBUSY};
    }
    if (std::find(configured_clients_.begin(), configured_clients_.end(), client) ==
        configured_clients_.end()) {
        configured_clients_.push_back(client);
        g_object_weak_ref(G_OBJECT(client), client_finalized, this);
        ++handles_opened_;
        log_.record({Exchange::opened, 0, {}});
    }
    return done;
}

Board::Outcome Board::submit(UMockdevIoctlData* arg) {
    Urb urb = submitted_urb(arg);
    const usbdevfs_urb& fields = urb.fields();
    // A write of at least one byte to endpoint_out carries the command in its first byte;
    // fail_write answers EPIPE without completing the urb.
    if (fields.endpoint == endpoint_out && fields.buffer_length >= 1) {
        const unsigned char command = urb.buffer->data[0];
        const Step step = firmware_.command(command);
        log_.record({outcome(step.kind), command, {}});
        if (step.kind == Step::fail_write) {
            return {-1, EPIPE};
        }
        urbs_.complete(std::move(urb), fields.buffer_length);
        return done;
    }
    if (fields.endpoint == endpoint_in) {
        if (std::optional<Bytes> bytes = firmware_.take_reply()) {
            // The reply is cut to the host's buffer: a 3-byte light reply into a 2-byte read
            // delivers 2 bytes.
            bytes->resize(std::min<std::size_t>(bytes->size(), fields.buffer_length));
            std::copy(bytes->begin(), bytes->end(), urb.buffer->data);
            log_.delivered(urb.address(), *bytes);
            urbs_.complete(std::move(urb), static_cast<int>(bytes->size()));
            return done;
        }
    }
    // A read with no reply waiting, a withheld one, or a transfer to any other endpoint stays
    // pending until discarded or the handle closes.
    urbs_.wait(std::move(urb));
    return done;
}

Board::Outcome Board::reap(UMockdevIoctlData* arg) {
    const std::optional<gulong> reaped = urbs_.reap(arg);
    if (!reaped) {
        // EAGAIN tells the library nothing is done yet; it then reaps again.
        std::this_thread::sleep_for(empty_reap_pause);
        return {-1, EAGAIN};
    }
    log_.reaped(*reaped);
    return done;
}

Board::Outcome Board::discard(UMockdevIoctlData* arg) {
    const gulong address = discarded_urb(arg);
    // A urb still waiting is simply dropped.
    if (urbs_.discard(address)) {
        return done;
    }
    // A read already filled: the host's time-out ran out before it reaped
    // it, so it never had the reply.
    log_.missed(address);
    return {-1, EINVAL};
}

// Logs the command of a write to a gone handle; reads and empty writes leave no entry.
void Board::record_gone_command(UMockdevIoctlData* arg) {
    const Urb urb = submitted_urb(arg);
    if (urb.fields().endpoint == endpoint_out && urb.fields().buffer_length >= 1) {
        log_.record({Exchange::gone, urb.buffer->data[0], {}});
    }
}

// Clients never configured were never counted, so their end is ignored.
void Board::on_vanished(UMockdevIoctlClient* client) {
    const std::scoped_lock lock(mutex_);
    const auto found = std::find(configured_clients_.begin(), configured_clients_.end(), client);
    if (found == configured_clients_.end()) {
        return;
    }
    ++handles_closed_;
    configured_clients_.erase(found);
    // Removing the dead entry keeps a later client allocated at the same address from being taken
    // as gone.
    dead_clients_.erase(std::remove(dead_clients_.begin(), dead_clients_.end(), client),
                        dead_clients_.end());
    log_.record({Exchange::closed, 0, {}});
    // Transfers of a closed handle never reach the next one.
    urbs_.clear();
    // Replies filled for this handle are forgotten, not logged as late, and the pending reply is
    // dropped so the next handle's first read does not get it.
    log_.forget_unread();
    firmware_.drop_reply();
}

} // namespace sim
