// SPDX-License-Identifier: MIT
#include "sim/usbfs.h"

#include <algorithm>
#include <cerrno>

namespace sim {

usbdevfs_urb& Urb::fields() const {
    // The urb's copy lives in the resolved ioctl data, sized to one usbdevfs_urb by submitted_urb,
    // and edits through this reference go to that copy.
    return *reinterpret_cast<usbdevfs_urb*>(data->data);
}

gulong Urb::address() const {
    return data->client_addr;
}

Urb submitted_urb(UMockdevIoctlData* arg) {
    Urb urb;
    // The request's argument is the urb pointer itself; data must be resolved first, because the
    // buffer is found through its buffer field and buffer_length.
    urb.data.reset(umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr));
    urb.buffer.reset(umockdev_ioctl_data_resolve(urb.data.get(),
                                                 G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                                 urb.fields().buffer_length, nullptr));
    return urb;
}

gulong discarded_urb(UMockdevIoctlData* arg) {
    return *reinterpret_cast<gulong*>(arg->data);
}

void UrbQueue::complete(Urb urb, int actual_length) {
    urb.fields().actual_length = actual_length;
    urb.fields().status = 0;
    // The buffer is written back through the urb that holds it.
    urb.buffer.reset();
    done_.push_back(std::move(urb));
}

void UrbQueue::wait(Urb urb) {
    urb.buffer.reset();
    waiting_.push_back(std::move(urb));
}

bool UrbQueue::waiting() const {
    return !waiting_.empty();
}

bool UrbQueue::discard(gulong address) {
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [address](const Urb& urb) { return urb.address() == address; });
    if (found == waiting_.end()) {
        return false;
    }
    // A discarded urb moves to done with status -ENOENT, so a later reap hands it back like a
    // finished one.
    found->fields().status = -ENOENT;
    done_.push_back(std::move(*found));
    waiting_.erase(found);
    return true;
}

std::optional<gulong> UrbQueue::reap(UMockdevIoctlData* arg) {
    if (done_.empty()) {
        return std::nullopt;
    }
    // Oldest first; the request's pointer slot is then set to the urb's data, so the host receives
    // the address of its own urb.
    const Urb urb = std::move(done_.front());
    done_.pop_front();
    const Ref<UMockdevIoctlData> pointer(
        umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr));
    umockdev_ioctl_data_set_ptr(pointer.get(), 0, urb.data.get());
    return urb.address();
}

void UrbQueue::clear() {
    done_.clear();
    waiting_.clear();
}

} // namespace sim
