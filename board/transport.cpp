// SPDX-License-Identifier: MIT
#include "board/board.h"

#include <array>

// Holds the result of the latest transfer. exchange_usb sets it after each transfer, so after a
// failed send it holds -1 and no receive is tried.
int ierr = 0;

// Any negative result from libusb becomes -1. A short write still counts as taken and gives 0.
int send_usb(usb_dev_handle* d, int len, const char* src) {
    // libusb-0.1 takes a non-const buffer for writes as well.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    const int r = usb_bulk_write(d, endpoint_out, const_cast<char*>(src), len, timeout);
    return r < 0 ? -1 : 0;
}

int exchange_usb(usb_dev_handle* d, byte command, int reply_length, byte* answer) {
    // Only the first byte is set, and only that byte is sent.
    std::array<byte, reqLen> question;
    question[0] = command;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    ierr = send_usb(d, 1, reinterpret_cast<const char*>(question.data()));
    if (ierr != 0) {
        return ierr;
    }
    ierr = recv_usb(d, reply_length, answer);
    return ierr;
}

int recv_usb(usb_dev_handle* d, int len, byte* dest) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    const int r = usb_bulk_read(d, endpoint_in, reinterpret_cast<char*>(dest), len, timeout);
    // The reply must be exactly len bytes long. For example, 1 of the 2 temperature bytes gives
    // -2.
    return r == len ? 0 : -2;
}
