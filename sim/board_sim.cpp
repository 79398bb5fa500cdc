#include "board_sim.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sim {

namespace {

constexpr const char* root_hub_record =
    "P: /devices/pci0000:00/usb1\n"
    "N: bus/usb/001/001="
    // device: USB 2.0 hub, 1d6b:0002
    "12010002090001406B1D020006050302010109021900010100E0000904000001090000000705810304000C\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "E: DEVNAME=/dev/bus/usb/001/001\n"
    "E: BUSNUM=001\n"
    "E: DEVNUM=001\n"
    "A: dev=189:0\n"
    "A: busnum=1\n"
    "A: devnum=1\n";

constexpr const char* board_devpath = "/devices/pci0000:00/usb1/1-1";
constexpr const char* board_node = "/dev/bus/usb/001/005";

// Device, configuration, interface and the two bulk endpoints, 0x01 and 0x81.
std::string descriptors(unsigned vendor, unsigned product) {
    char device[64];
    std::snprintf(device, sizeof device, "1201000200000008%02X%02X%02X%02X000101020001",
                  vendor & 0xff, vendor >> 8, product & 0xff, product >> 8);
    return std::string(device) + "090220000101008032"
                                 "0904000002FF000000"
                                 "07050102400000"
                                 "07058102400000";
}

std::string device_record(const std::string& sysfs, int devnum, unsigned vendor, unsigned product) {
    char node[64];
    std::snprintf(node, sizeof node, "bus/usb/001/%03d", devnum);
    std::string record = "P: " + sysfs + "\n";
    record += "N: " + std::string(node) + "=" + descriptors(vendor, product) + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    record += "E: DEVNAME=/dev/" + std::string(node) + "\n";
    record += "E: BUSNUM=001\nE: DEVNUM=" + std::to_string(devnum) + "\n";
    record += "A: dev=189:" + std::to_string(devnum - 1) + "\n";
    record += "A: busnum=1\nA: devnum=" + std::to_string(devnum) + "\n";
    return record;
}

void add_record(UMockdevTestbed* testbed, const std::string& record) {
    GError* error = nullptr;
    if (umockdev_testbed_add_from_string(testbed, record.c_str(), &error) == FALSE) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev record: " + message);
    }
}

// Plausible readings that drift slowly: about 22 degrees and room light.
Bytes generated_reply(unsigned char command, unsigned long n) {
    const auto t = static_cast<double>(n);
    if (command == 'T') {
        const double tenths = 225.0 + 15.0 * std::sin(t / 60.0);
        const auto raw = static_cast<unsigned>(tenths * 12.8);
        return {static_cast<unsigned char>(raw & 0xff), static_cast<unsigned char>(raw >> 8)};
    }
    const auto raw = static_cast<unsigned>(12000.0 + 8000.0 * std::sin(t / 90.0));
    return {static_cast<unsigned char>(raw & 0xff), static_cast<unsigned char>(raw >> 8), 3};
}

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

const char* kind_name(Exchange::Kind kind) {
    switch (kind) {
    case Exchange::reply:
        return "reply";
    case Exchange::withhold:
        return "withhold";
    case Exchange::fail_write:
        return "fail_write";
    case Exchange::gone:
        return "gone";
    case Exchange::late:
        return "late";
    case Exchange::opened:
        return "open";
    case Exchange::closed:
        return "close";
    }
    return "?";
}

} // namespace

std::string describe(const Exchange& exchange) {
    std::string text;
    if (exchange.command != 0) {
        text = std::string(1, static_cast<char>(exchange.command)) + ' ';
    }
    text += kind_name(exchange.kind);
    for (unsigned char b : exchange.delivered) {
        std::array<char, 4> hex{};
        std::snprintf(hex.data(), hex.size(), " %02x", b);
        text += hex.data();
    }
    return text;
}

Step reply(Bytes bytes) {
    return Step{Step::reply, std::move(bytes)};
}

Step withhold() {
    return Step{Step::withhold, {}};
}

Step fail_write() {
    return Step{Step::fail_write, {}};
}

std::vector<Step> parse_script(const std::string& text) {
    std::vector<Step> steps;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string kind;
        if (!(words >> kind)) {
            continue;
        }
        if (kind == "withhold" || kind == "fail_write") {
            steps.push_back(kind == "withhold" ? withhold() : fail_write());
            continue;
        }
        Bytes bytes;
        std::string word;
        bool valid = kind == "reply";
        while (valid && words >> word) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(word.c_str(), &end, 16);
            valid = *end == '\0' && value <= 0xff;
            bytes.push_back(static_cast<unsigned char>(value));
        }
        if (!valid) {
            throw std::invalid_argument("script line " + std::to_string(number) + ": " + line);
        }
        steps.push_back(reply(bytes));
    }
    return steps;
}

gboolean handle_ioctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer board) {
    return static_cast<Board*>(board)->on_ioctl(client);
}

// A client of umockdev's lives as long as the device node stays open in the
// child, so its end is the close of that node.
void client_finalized(gpointer board, GObject* client) {
    static_cast<Board*>(board)->on_vanished(reinterpret_cast<UMockdevIoctlClient*>(client));
}

std::recursive_mutex& testbed_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

Board::Board(bool plugged) {
    const std::lock_guard testbeds(testbed_mutex());
    testbed_ = umockdev_testbed_new();
    handler_ = umockdev_ioctl_base_new();
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_dir_ = root;
    g_free(root);
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(handle_ioctl), this);
    add_record(testbed_, root_hub_record);
    if (plugged) {
        plug();
    }
}

Board::~Board() {
    {
        const std::lock_guard lock(mutex_);
        for (UMockdevIoctlClient* client : configured_clients_) {
            g_object_weak_unref(G_OBJECT(client), client_finalized, this);
        }
        configured_clients_.clear();
    }
    if (log_ != nullptr) {
        std::fclose(log_);
    }
    for (UMockdevIoctlData* urb : waiting_reads_) {
        umockdev_ioctl_data_unref(urb);
    }
    for (UMockdevIoctlData* urb : completed_) {
        umockdev_ioctl_data_unref(urb);
    }
    const std::lock_guard testbeds(testbed_mutex());
    g_object_unref(handler_);
    g_object_unref(testbed_);
}

void Board::plug() {
    const std::lock_guard testbeds(testbed_mutex());
    {
        const std::lock_guard lock(mutex_);
        plugged_ = true;
    }
    // The handler must be in place before the node appears.
    GError* error = nullptr;
    if (umockdev_testbed_attach_ioctl(testbed_, board_node, handler_, &error) == FALSE) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev attach: " + message);
    }
    add_record(testbed_, device_record(board_devpath, 5, 0x04d8, 0x000c));
}

void Board::unplug() {
    const std::lock_guard testbeds(testbed_mutex());
    {
        const std::lock_guard lock(mutex_);
        plugged_ = false;
        dead_clients_ = configured_clients_;
        // A reply filled but not yet reaped never reaches the host: its
        // handle only answers ENODEV from now on.
        for (const auto& unread : unread_replies_) {
            Exchange& exchange = exchanges_[unread.second];
            exchange.kind = Exchange::late;
            exchange.delivered.clear();
            write_log_line(exchange);
        }
        unread_replies_.clear();
    }
    umockdev_testbed_remove_device(testbed_, (std::string("/sys") + board_devpath).c_str());
    umockdev_testbed_detach_ioctl(testbed_, board_node, nullptr);
}

void Board::add_other_device(int devnum, unsigned vendor, unsigned product) {
    const std::lock_guard testbeds(testbed_mutex());
    add_record(testbed_, device_record("/devices/pci0000:00/usb1/1-" + std::to_string(devnum),
                                       devnum, vendor, product));
}

void Board::script(const std::vector<Step>& steps) {
    const std::lock_guard lock(mutex_);
    script_.insert(script_.end(), steps.begin(), steps.end());
}

void Board::fail_configuration(bool fail) {
    const std::lock_guard lock(mutex_);
    fail_configuration_ = fail;
}

void Board::stall_configuration(std::chrono::milliseconds delay) {
    const std::lock_guard lock(mutex_);
    configuration_stall_ = delay;
}

void Board::fail_claim(bool fail) {
    const std::lock_guard lock(mutex_);
    fail_claim_ = fail;
}

std::vector<Exchange> Board::exchanges() const {
    const std::lock_guard lock(mutex_);
    return exchanges_;
}

std::size_t Board::steps_left() const {
    const std::lock_guard lock(mutex_);
    return script_.size();
}

bool Board::read_waiting() const {
    const std::lock_guard lock(mutex_);
    return !waiting_reads_.empty();
}

int Board::handles_opened() const {
    const std::lock_guard lock(mutex_);
    return handles_opened_;
}

int Board::handles_closed() const {
    const std::lock_guard lock(mutex_);
    return handles_closed_;
}

void Board::log_to(const std::string& path) {
    const std::lock_guard lock(mutex_);
    if (log_ != nullptr) {
        std::fclose(log_);
    }
    log_ = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!path.empty() && log_ == nullptr) {
        throw std::runtime_error("cannot write the exchange log " + path);
    }
}

std::vector<std::string> Board::child_environment() const {
    return {"LD_PRELOAD=libumockdev-preload.so.0", "UMOCKDEV_DIR=" + root_dir_};
}

Step Board::next_step(unsigned char command) {
    if (!script_.empty()) {
        Step step = script_.front();
        script_.pop_front();
        return step;
    }
    if (command == 'T') {
        ++generated_;
    }
    if (command != 'T' && command != 'L') {
        return withhold();
    }
    return reply(generated_reply(command, generated_));
}

void Board::record(const Exchange& exchange) {
    exchanges_.push_back(exchange);
    // A reply is logged once the host has read it.
    if (exchange.kind != Exchange::reply) {
        write_log_line(exchange);
    }
}

void Board::write_log_line(const Exchange& exchange) {
    if (log_ == nullptr) {
        return;
    }
    std::fputs((describe(exchange) + '\n').c_str(), log_);
    std::fflush(log_);
}

void Board::record_gone_command(UMockdevIoctlData* arg) {
    UMockdevIoctlData* urb_data =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(struct usbdevfs_urb), nullptr);
    const auto* urb = reinterpret_cast<const struct usbdevfs_urb*>(urb_data->data);
    if (urb->endpoint == 0x01 && urb->buffer_length >= 1) {
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            urb_data, G_STRUCT_OFFSET(struct usbdevfs_urb, buffer), urb->buffer_length, nullptr);
        record({Exchange::gone, buffer->data[0], {}});
        umockdev_ioctl_data_unref(buffer);
    }
    umockdev_ioctl_data_unref(urb_data);
}

gboolean Board::on_ioctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (request == USBDEVFS_SETCONFIGURATION) {
        std::chrono::milliseconds stall{};
        {
            const std::lock_guard lock(mutex_);
            stall = configuration_stall_;
        }
        std::this_thread::sleep_for(stall);
    }
    const std::lock_guard lock(mutex_);

    if (!plugged_ ||
        std::find(dead_clients_.begin(), dead_clients_.end(), client) != dead_clients_.end()) {
        if (request == USBDEVFS_SUBMITURB) {
            record_gone_command(arg);
        }
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    switch (request) {
    case USBDEVFS_CONNECTINFO:
    case USBDEVFS_RELEASEINTERFACE:
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_SETCONFIGURATION:
        if (fail_configuration_) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
            return TRUE;
        }
        if (std::find(configured_clients_.begin(), configured_clients_.end(), client) ==
            configured_clients_.end()) {
            configured_clients_.push_back(client);
            g_object_weak_ref(G_OBJECT(client), client_finalized, this);
            ++handles_opened_;
            record({Exchange::opened, 0, {}});
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_CLAIMINTERFACE:
        umockdev_ioctl_client_complete(client, fail_claim_ ? -1 : 0, fail_claim_ ? EBUSY : 0);
        return TRUE;
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* urb_data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(struct usbdevfs_urb), nullptr);
        auto* urb = reinterpret_cast<struct usbdevfs_urb*>(urb_data->data);
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            urb_data, G_STRUCT_OFFSET(struct usbdevfs_urb, buffer), urb->buffer_length, nullptr);
        if (urb->endpoint == 0x01 && urb->buffer_length >= 1) {
            const unsigned char command = buffer->data[0];
            Step step = next_step(command);
            if (step.kind == Step::fail_write) {
                record({Exchange::fail_write, command, {}});
                umockdev_ioctl_data_unref(buffer);
                umockdev_ioctl_data_unref(urb_data);
                umockdev_ioctl_client_complete(client, -1, EPIPE);
                return TRUE;
            }
            reply_pending_ = step.kind == Step::reply;
            pending_reply_ = step.bytes;
            record({outcome(step.kind), command, {}});
            urb->actual_length = urb->buffer_length;
            urb->status = 0;
            completed_.push_back(urb_data);
        } else if (urb->endpoint == 0x81 && reply_pending_) {
            const auto n = std::min<std::size_t>(pending_reply_.size(), urb->buffer_length);
            std::copy_n(pending_reply_.begin(), n, buffer->data);
            urb->actual_length = static_cast<int>(n);
            urb->status = 0;
            reply_pending_ = false;
            if (!exchanges_.empty()) {
                exchanges_.back().delivered.assign(pending_reply_.begin(),
                                                   pending_reply_.begin() +
                                                       static_cast<std::ptrdiff_t>(n));
                unread_replies_[urb_data->client_addr] = exchanges_.size() - 1;
            }
            completed_.push_back(urb_data);
        } else {
            waiting_reads_.push_back(urb_data);
        }
        umockdev_ioctl_data_unref(buffer);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        if (completed_.empty()) {
            // The node is a plain file, so the library's select() returns at
            // once; without this pause its poll loop would spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return TRUE;
        }
        UMockdevIoctlData* urb_data = completed_.front();
        completed_.erase(completed_.begin());
        if (const auto read = unread_replies_.find(urb_data->client_addr);
            read != unread_replies_.end()) {
            write_log_line(exchanges_[read->second]);
            unread_replies_.erase(read);
        }
        UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        umockdev_ioctl_data_set_ptr(pointer, 0, urb_data);
        umockdev_ioctl_data_unref(pointer);
        umockdev_ioctl_data_unref(urb_data);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        const auto address = *reinterpret_cast<gulong*>(arg->data);
        const auto found =
            std::find_if(waiting_reads_.begin(), waiting_reads_.end(),
                         [address](UMockdevIoctlData* urb) { return urb->client_addr == address; });
        if (found == waiting_reads_.end()) {
            // A read already filled: the host's time-out ran out before it
            // reaped it, so it never had the reply.
            if (const auto read = unread_replies_.find(address); read != unread_replies_.end()) {
                Exchange& exchange = exchanges_[read->second];
                exchange.kind = Exchange::late;
                exchange.delivered.clear();
                write_log_line(exchange);
                unread_replies_.erase(read);
            }
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        reinterpret_cast<struct usbdevfs_urb*>((*found)->data)->status = -ENOENT;
        completed_.push_back(*found);
        waiting_reads_.erase(found);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    default:
        // Includes USBDEVFS_IOCTL, which the library tries on every device.
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
}

void Board::on_vanished(UMockdevIoctlClient* client) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find(configured_clients_.begin(), configured_clients_.end(), client);
    if (found == configured_clients_.end()) {
        return;
    }
    ++handles_closed_;
    configured_clients_.erase(found);
    dead_clients_.erase(std::remove(dead_clients_.begin(), dead_clients_.end(), client),
                        dead_clients_.end());
    record({Exchange::closed, 0, {}});
    // Transfers of a closed handle never reach the next one.
    for (UMockdevIoctlData* urb : waiting_reads_) {
        umockdev_ioctl_data_unref(urb);
    }
    for (UMockdevIoctlData* urb : completed_) {
        umockdev_ioctl_data_unref(urb);
    }
    waiting_reads_.clear();
    completed_.clear();
    unread_replies_.clear();
    reply_pending_ = false;
}

} // namespace sim
