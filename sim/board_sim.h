// SPDX-License-Identifier: MIT
// The emulated board: a PICDEM FS USB demo board served at the usbfs level by
// umockdev, so that the real libusb-0.1 in a child process talks to it
// unmodified. Its replies and faults follow a script; without one it answers
// with plausible, slowly varying readings. It logs every exchange.
#pragma once

#include "sim/exchange_log.h"
#include "sim/firmware.h"
#include "sim/script.h"
#include "sim/usbfs.h"

#include <umockdev.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// umockdev's testbeds share process-wide state: UMOCKDEV_DIR in the
// environment, set when a board is made and unset when one goes, and GLib
// tables that are not safe to change from several threads. Boards are made,
// plugged, unplugged and dropped under this lock; hold it too while reading
// the environment in a process that makes boards from several threads.
std::recursive_mutex& testbed_mutex();

class Board {
  public:
    // A testbed with a root hub on bus 001; the board is plugged in as
    // device 005 unless told otherwise.
    explicit Board(bool plugged = true);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    void plug();
    // The device disappears from the bus; a handle open now gets ENODEV for
    // good, as a real device comes back with a new handle only.
    void unplug();
    // A device that is not the board, on the same bus.
    void add_other_device(int devnum, unsigned vendor, unsigned product);

    void script(const std::vector<Step>& steps);
    void fail_configuration(bool fail);
    void fail_claim(bool fail);
    // Holds each answer to a configuration request back this long.
    void stall_configuration(std::chrono::milliseconds delay);

    std::vector<Exchange> exchanges() const;
    // Scripted steps not used yet.
    std::size_t steps_left() const;
    // Whether a read of the host's waits for a reply that was withheld.
    bool read_waiting() const;
    // Opens of the device node that configured it, and closes of those.
    int handles_opened() const;
    int handles_closed() const;
    // One line for each exchange, written as it happens; "" for none.
    void log_to(const std::string& path);

    // The environment a child needs to find the board: LD_PRELOAD and
    // UMOCKDEV_DIR, in NAME=value form.
    std::vector<std::string> child_environment() const;

  private:
    // The answer to one ioctl request: its result and errno.
    struct Outcome {
        int result;
        int error;
    };
    static constexpr Outcome done{0, 0};
    struct TestbedUnref {
        void operator()(gpointer object) const;
    };

    static gboolean handle_ioctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client,
                                 gpointer board);
    static void client_finalized(gpointer board, GObject* client);
    gboolean on_ioctl(UMockdevIoctlClient* client);
    Outcome answer(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg);
    Outcome set_configuration(UMockdevIoctlClient* client);
    Outcome submit(UMockdevIoctlData* arg);
    Outcome reap(UMockdevIoctlData* arg);
    Outcome discard(UMockdevIoctlData* arg);
    bool gone(UMockdevIoctlClient* client) const;
    void record_gone_command(UMockdevIoctlData* arg);
    void on_vanished(UMockdevIoctlClient* client);

    std::unique_ptr<UMockdevTestbed, TestbedUnref> testbed_;
    std::unique_ptr<UMockdevIoctlBase, TestbedUnref> handler_;
    std::string root_dir_;
    mutable std::mutex mutex_;
    bool plugged_ = false;
    bool fail_configuration_ = false;
    bool fail_claim_ = false;
    std::chrono::milliseconds configuration_stall_{0};
    Firmware firmware_;
    ExchangeLog log_;
    UrbQueue urbs_;
    std::vector<UMockdevIoctlClient*> configured_clients_;
    std::vector<UMockdevIoctlClient*> dead_clients_;
    int handles_opened_ = 0;
    int handles_closed_ = 0;
};

} // namespace sim
