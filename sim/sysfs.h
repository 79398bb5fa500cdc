// SPDX-License-Identifier: MIT
// The devices on the emulated bus 001 as umockdev records them: sysfs
// attributes, udev properties, and the descriptors that the device node reads.
#pragma once

#include <umockdev.h>

#include <string>

namespace sim {

constexpr int board_devnum = 5;
constexpr const char* board_sysfs_path = "/devices/pci0000:00/usb1/1-1";

// "/dev/bus/usb/001/005" for devnum 5.
std::string device_node(int devnum);

// A USB 2.0 root hub as device 001; every other device hangs below it.
void add_root_hub(UMockdevTestbed* testbed);
// A device with the board's descriptors and the given ids; sysfs_path is
// below /sys, e.g. board_sysfs_path.
void add_device(UMockdevTestbed* testbed, const std::string& sysfs_path, int devnum,
                unsigned vendor, unsigned product);
void remove_device(UMockdevTestbed* testbed, const std::string& sysfs_path);

} // namespace sim
