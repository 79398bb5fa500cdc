// SPDX-License-Identifier: MIT
#include "sim/board_sim.h"

#include "sim/sysfs.h"

#include <stdexcept>

namespace sim {

// A function-local static exists from its first use, so any board's constructor or destructor can
// take it; being recursive, a thread that already holds it can still make, plug or drop boards.
std::recursive_mutex& testbed_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Dropping a testbed or handler changes the shared testbed state, so the last unref happens under
// the lock.
void Board::TestbedUnref::operator()(gpointer object) const {
    const std::scoped_lock testbeds(testbed_mutex());
    g_object_unref(object);
}

gboolean Board::handle_ioctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client,
                             gpointer board) {
    // The board pointer comes back as the signal's user data, given in the constructor.
    return static_cast<Board*>(board)->on_ioctl(client);
}

// A client of umockdev's lives as long as the device node stays open in the
// child, so its end is the close of that node.
void Board::client_finalized(gpointer board, GObject* client) {
    // Only the address of the finalized client is used, to find it among the configured ones.
    static_cast<Board*>(board)->on_vanished(reinterpret_cast<UMockdevIoctlClient*>(client));
}

Board::Board(bool plugged) {
    const std::scoped_lock testbeds(testbed_mutex());
    testbed_.reset(umockdev_testbed_new());
    handler_.reset(umockdev_ioctl_base_new());
    g_autofree gchar* root = umockdev_testbed_get_root_dir(testbed_.get());
    root_dir_ = root;
    // The handler is connected here, before plug attaches it to the device node.
    g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(handle_ioctl), this);
    add_root_hub(testbed_.get());
    if (plugged) {
        plug();
    }
}

// Dropping the weak references keeps a client finalized later from calling into a destroyed Board.
Board::~Board() {
    const std::scoped_lock lock(mutex_);
    for (UMockdevIoctlClient* client : configured_clients_) {
        g_object_weak_unref(G_OBJECT(client), client_finalized, this);
    }
}

// plug and unplug take testbed_mutex before mutex_.
void Board::plug() {
    const std::scoped_lock testbeds(testbed_mutex());
    {
        const std::scoped_lock lock(mutex_);
        // Set before the node appears, so the first request on it is not answered ENODEV.
        plugged_ = true;
    }
    // The handler must be in place before the node appears.
    g_autoptr(GError) error = nullptr;
    if (umockdev_testbed_attach_ioctl(testbed_.get(), device_node(board_devnum).c_str(),
                                      handler_.get(), &error) == FALSE) {
        // umockdev fills error whenever the attach returns FALSE.
        throw std::runtime_error(std::string("umockdev attach: ") + error->message);
    }
    add_device(testbed_.get(), board_sysfs_path, board_devnum, vendor_id, product_id);
}

void Board::unplug() {
    const std::scoped_lock testbeds(testbed_mutex());
    {
        const std::scoped_lock lock(mutex_);
        plugged_ = false;
        // Handles open now stay dead even after a later plug.
        dead_clients_ = configured_clients_;
        // A reply filled but not yet reaped never reaches the host: its
        // handle only answers ENODEV from now on.
        log_.all_missed();
    }
    remove_device(testbed_.get(), board_sysfs_path);
    umockdev_testbed_detach_ioctl(testbed_.get(), device_node(board_devnum).c_str(), nullptr);
}

void Board::add_other_device(int devnum, unsigned vendor, unsigned product) {
    const std::scoped_lock testbeds(testbed_mutex());
    // The path follows the devnum: 7 gives "/devices/pci0000:00/usb1/1-7".
    add_device(testbed_.get(), "/devices/pci0000:00/usb1/1-" + std::to_string(devnum), devnum,
               vendor, product);
}

void Board::script(const std::vector<Step>& steps) {
    const std::scoped_lock lock(mutex_);
    // Steps are appended after any not yet used.
    firmware_.script(steps);
}

void Board::fail_configuration(bool fail) {
    const std::scoped_lock lock(mutex_);
    fail_configuration_ = fail;
}

void Board::stall_configuration(std::chrono::milliseconds delay) {
    const std::scoped_lock lock(mutex_);
    configuration_stall_ = delay;
}

void Board::fail_claim(bool fail) {
    const std::scoped_lock lock(mutex_);
    fail_claim_ = fail;
}

// A copy, taken under the lock, since the ioctl thread keeps appending.
std::vector<Exchange> Board::exchanges() const {
    const std::scoped_lock lock(mutex_);
    return log_.exchanges();
}

std::size_t Board::steps_left() const {
    const std::scoped_lock lock(mutex_);
    return firmware_.steps_left();
}

bool Board::read_waiting() const {
    const std::scoped_lock lock(mutex_);
    return urbs_.waiting();
}

int Board::handles_opened() const {
    const std::scoped_lock lock(mutex_);
    return handles_opened_;
}

int Board::handles_closed() const {
    const std::scoped_lock lock(mutex_);
    return handles_closed_;
}

void Board::log_to(const std::string& path) {
    const std::scoped_lock lock(mutex_);
    log_.write_to(path);
}

std::vector<std::string> Board::child_environment() const {
    // No lock: root_dir_ is set only in the constructor.
    return {"LD_PRELOAD=libumockdev-preload.so.0", "UMOCKDEV_DIR=" + root_dir_};
}

} // namespace sim
