// SPDX-License-Identifier: MIT
#include "sim/sysfs.h"

#include "sim/firmware.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

// Recorded from a real hub: device and configuration descriptors of a USB 2.0
// root hub, 1d6b:0002, with its one interrupt endpoint.
constexpr const char* root_hub_record =
    "P: /devices/pci0000:00/usb1\n"
    "N: bus/usb/001/001="
    "12010002090001406B1D020006050302010109021900010100E0000904000001090000000705810304000C\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "E: DEVNAME=/dev/bus/usb/001/001\n"
    "E: BUSNUM=001\n"
    "E: DEVNUM=001\n"
    "A: dev=189:0\n"
    "A: busnum=1\n"
    "A: devnum=1\n";

// usbfs device nodes are character devices of this major, one minor a device.
constexpr int usb_device_major = 189;

constexpr unsigned char device_descriptor = 0x01;
constexpr unsigned char configuration_descriptor = 0x02;
constexpr unsigned char interface_descriptor = 0x04;
constexpr unsigned char endpoint_descriptor = 0x05;
constexpr unsigned char bulk = 0x02;
constexpr unsigned char vendor_class = 0xff;
constexpr unsigned char bus_powered = 0x80;
// Configuration power is counted in units of 2 mA, so 50 declares 100 mA.
constexpr unsigned char max_power_2ma = 50;
constexpr unsigned char control_packet_size = 8;

// Low and high bytes of a 16-bit field, low first as USB descriptors store them: 0x0200 gives 0x00
// then 0x02.
constexpr unsigned char low(unsigned word) {
    return static_cast<unsigned char>(word & 0xffU);
}

constexpr unsigned char high(unsigned word) {
    return static_cast<unsigned char>(word >> 8U);
}

// Device, configuration, interface and the two bulk endpoints.
std::vector<unsigned char> descriptors(unsigned vendor, unsigned product) {
    // Version fields are binary-coded decimal as in USB descriptors, so 0x0200 reads as 2.00 and
    // 0x0100 as 1.00.
    constexpr unsigned usb_2_0 = 0x0200;
    constexpr unsigned device_release = 0x0100;
    constexpr unsigned char device_length = 18;
    constexpr unsigned char configuration_length = 9;
    constexpr unsigned char interface_length = 9;
    constexpr unsigned char endpoint_length = 7;
    // The configuration's total length counts every descriptor after the device one: 9 + 9 + 2 * 7
    // = 32 bytes.
    constexpr unsigned total_length = configuration_length + interface_length + 2 * endpoint_length;
    // clang-format off
    return {
        device_length, device_descriptor, low(usb_2_0), high(usb_2_0), 0, 0, 0,
            control_packet_size, low(vendor), high(vendor), low(product), high(product),
            low(device_release), high(device_release), 1, 2, 0, 1,
        configuration_length, configuration_descriptor, low(total_length), high(total_length),
            1, configuration_value, 0, bus_powered, max_power_2ma,
        interface_length, interface_descriptor, interface_number, 0, 2, vendor_class, 0, 0, 0,
        endpoint_length, endpoint_descriptor, endpoint_out, bulk,
            low(max_packet_size), high(max_packet_size), 0,
        endpoint_length, endpoint_descriptor, endpoint_in, bulk,
            low(max_packet_size), high(max_packet_size), 0,
    };
    // clang-format on
}

// Two uppercase digits a byte with no separator, so {0x12, 0x0b} gives "120B"; digits holds the
// two digits and the terminator.
std::string hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    for (const unsigned char b : bytes) {
        std::array<char, 3> digits{};
        std::snprintf(digits.data(), digits.size(), "%02X", b);
        text += digits.data();
    }
    return text;
}

// Any parse failure becomes std::runtime_error carrying GLib's message; g_autoptr frees the error
// on both paths.
void add_record(UMockdevTestbed* testbed, const std::string& record) {
    g_autoptr(GError) error = nullptr;
    if (umockdev_testbed_add_from_string(testbed, record.c_str(), &error) == FALSE) {
        throw std::runtime_error(std::string("umockdev record: ") + error->message);
    }
}

} // namespace

// The bus is always 001 and the number is zero-padded to three digits: devnum 5 gives ".../005"
// and 123 gives ".../123".
std::string device_node(int devnum) {
    std::array<char, 32> node{};
    std::snprintf(node.data(), node.size(), "/dev/bus/usb/001/%03d", devnum);
    return node.data();
}

void add_root_hub(UMockdevTestbed* testbed) {
    add_record(testbed, root_hub_record);
}

void add_device(UMockdevTestbed* testbed, const std::string& sysfs_path, int devnum,
                unsigned vendor, unsigned product) {
    const std::string node = device_node(devnum);
    const std::string number = std::to_string(devnum);
    std::string record = "P: " + sysfs_path + "\n";
    // The N: line names the node below /dev, "bus/usb/001/005" for devnum 5, and gives the
    // descriptor bytes in hex as what reading the node yields.
    record += "N: " + node.substr(std::string("/dev/").size()) + "=" +
              hex(descriptors(vendor, product)) + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    record += "E: DEVNAME=" + node + "\n";
    record += "E: BUSNUM=001\nE: DEVNUM=" + number + "\n";
    // Minors count from zero while devnums start at 1, as with the root hub's devnum 1 at 189:0;
    // the board's devnum 5 gives 189:4.
    record +=
        "A: dev=" + std::to_string(usb_device_major) + ":" + std::to_string(devnum - 1) + "\n";
    record += "A: busnum=1\nA: devnum=" + number + "\n";
    add_record(testbed, record);
}

// The testbed call takes the full sysfs path, so "/sys" is put back in front of the path below it.
void remove_device(UMockdevTestbed* testbed, const std::string& sysfs_path) {
    umockdev_testbed_remove_device(testbed, ("/sys" + sysfs_path).c_str());
}

} // namespace sim
