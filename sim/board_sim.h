// The emulated board: a PICDEM FS USB demo board served at the usbfs level by
// umockdev, so that the real libusb-0.1 in a child process talks to it
// unmodified. Its replies and faults follow a script; without one it answers
// with plausible, slowly varying readings. It logs every exchange.
#pragma once

#include <umockdev.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<unsigned char>;

// What the board does with the next command it is sent.
struct Step {
    enum Kind { reply, withhold, fail_write };
    Kind kind = reply;
    Bytes bytes; // for reply: the reply, shorter than asked for to make a short one
};

Step reply(Bytes bytes);
Step withhold();
Step fail_write();

// Steps from text, one a line: "reply 40 0b" (hex bytes), "withhold",
// "fail_write"; blank lines and lines from "#" on are skipped. Throws
// std::invalid_argument naming the line that is neither.
std::vector<Step> parse_script(const std::string& text);

// One thing the board saw, in order: a command and what became of it, or a
// handle opened (the configuration set) or closed.
struct Exchange {
    // late: the reply was there, but the host never read it: it gave up
    // first, or the board was unplugged before it could.
    enum Kind { reply, withhold, fail_write, gone, late, opened, closed };
    Kind kind;
    unsigned char command; // 'T' or 'L'; 0 for opened and closed
    Bytes delivered;       // what the host read back; empty unless it read a reply
};

// One line of the exchange log: "T reply 40 0b", "L late", "open".
std::string describe(const Exchange& exchange);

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
    friend gboolean handle_ioctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client,
                                 gpointer board);
    friend void client_finalized(gpointer board, GObject* client);
    gboolean on_ioctl(UMockdevIoctlClient* client);
    void on_vanished(UMockdevIoctlClient* client);
    Step next_step(unsigned char command);
    void record(const Exchange& exchange);
    void record_gone_command(UMockdevIoctlData* arg);
    void write_log_line(const Exchange& exchange);

    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    std::string root_dir_;
    mutable std::mutex mutex_;
    bool plugged_ = false;
    bool fail_configuration_ = false;
    bool fail_claim_ = false;
    std::chrono::milliseconds configuration_stall_{0};
    std::deque<Step> script_;
    std::vector<Exchange> exchanges_;
    unsigned long generated_ = 0;
    // The reply to the latest command, waiting for the host's read.
    bool reply_pending_ = false;
    Bytes pending_reply_;
    // Host reads that no reply has filled yet, and discarded ones to reap.
    std::vector<UMockdevIoctlData*> waiting_reads_;
    std::vector<UMockdevIoctlData*> completed_;
    // Filled reads not reaped yet (by the host's address of the urb), and
    // the exchange each belongs to.
    std::map<gulong, std::size_t> unread_replies_;
    std::vector<UMockdevIoctlClient*> configured_clients_;
    std::vector<UMockdevIoctlClient*> dead_clients_;
    int handles_opened_ = 0;
    int handles_closed_ = 0;
    std::FILE* log_ = nullptr;
};

} // namespace sim
