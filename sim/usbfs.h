// SPDX-License-Identifier: MIT
// The usbfs side of the device node: the host's urbs as umockdev hands them
// over, held until the host reaps them. umockdev keeps a copy of each urb and
// of its buffer, and writes the copies back to the host's memory on reaping.
#pragma once

#include <umockdev.h>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <deque>
#include <memory>
#include <optional>

namespace sim {

struct Unref {
    void operator()(gpointer object) const {
        g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref>;

// A submitted urb: its fields and its transfer buffer.
struct Urb {
    Ref<UMockdevIoctlData> data;
    Ref<UMockdevIoctlData> buffer;

    [[nodiscard]] usbdevfs_urb& fields() const;
    // The host's address of the urb, which names it in reaps and discards.
    [[nodiscard]] gulong address() const;
};

// The urb that a USBDEVFS_SUBMITURB request points to.
Urb submitted_urb(UMockdevIoctlData* arg);
// The host's address of the urb that a USBDEVFS_DISCARDURB request names.
gulong discarded_urb(UMockdevIoctlData* arg);

// Urbs that are done and wait to be reaped, oldest first, and reads that no
// reply has filled.
class UrbQueue {
  public:
    // Done with the given length; an IN urb's buffer then holds what was read.
    void complete(Urb urb, int actual_length);
    void wait(Urb urb);
    [[nodiscard]] bool waiting() const;
    // Ends the waiting read at address as cancelled; false when none waits.
    bool discard(gulong address);
    // Hands the oldest done urb to a USBDEVFS_REAPURB request and gives its
    // address; nothing when no urb is done.
    std::optional<gulong> reap(UMockdevIoctlData* arg);
    void clear();

  private:
    std::deque<Urb> done_;
    std::deque<Urb> waiting_;
};

} // namespace sim
