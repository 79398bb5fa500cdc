// SPDX-License-Identifier: MIT
#include "board/board.h"
#include "logger/report.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

// The kernel takes any bytes as a host name, and a container may be given a
// line feed followed by the text of a record: a control character is shown
// as '?', so that the name stays one comment line.
void print_host_line() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0 || name[0] == '\0') {
        std::fputs("# HOSTNAME: unknown\n", stdout);
        return;
    }
    for (char* c = name; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            *c = '?';
        }
    }
    std::printf("# HOSTNAME: %s\n", name);
}

// libusb-0.1 takes the folder it scans and opens device files in from
// USB_DEVFS_PATH. Installed set-user-id root, the logger must not let the
// invoking user pick the files it opens read-write and sends ioctls to.
void drop_unsafe_environment() {
    if (getauxval(AT_SECURE) != 0) {
        unsetenv("USB_DEVFS_PATH");
        unsetenv("USB_DEBUG");
    }
}

struct usb_device* find_board() {
    for (const struct usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        struct usb_device* usb_devices = bus->devices;
        for (struct usb_device* device = usb_devices; device != nullptr; device = device->next) {
            if (device->descriptor.idVendor == vendorID &&
                device->descriptor.idProduct == productID) {
                return device;
            }
        }
    }
    return nullptr;
}

} // namespace

usb_dev_handle* usb_picdem_fs_usb_open() {
    if (geteuid() != 0) {
        bad("This program must be run as root, or made setuid root");
    }
    print_host_line();
    std::printf("# Locating Microchip(tm) PICDEM(tm) FS USB Demo Board "
                "(vendor 0x%04x/product 0x%04x)\n",
                vendorID, productID);

    drop_unsafe_environment();
    usb_init();
    usb_find_busses();
    usb_find_devices();

    struct usb_device* device = find_board();
    if (device == nullptr) {
        bad("Could not find USB PICDEM FS USB Demo Board--\n"
            "you might try lsusb to see if it's actually there.");
    }

    std::printf("# Found USB PICDEM FS USB Demo Board as device '%s' on USB bus %s - ",
                device->filename, device->bus->dirname);
    usb_dev_handle* d = usb_open(device);
    if (d == nullptr) {
        bad("Open failed for USB device");
    }
    if (usb_set_configuration(d, configuration) != 0) {
        bad("Error setting USB configuration.\n");
    }
    if (usb_claim_interface(d, interface) != 0) {
        bad("Claim failed-- the USB PICDEM FS USB is in use by another driver.\n");
    }
    print_date_text(" Communication established. :");
    return d;
}
