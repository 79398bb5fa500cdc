// SPDX-License-Identifier: MIT
// Board link: finding, opening, configuring and claiming the board, and the
// one-request-one-reply exchange over its bulk endpoints.
#pragma once

#include "board/byte.h"

#include <usb.h>

// The board on the bus: the ids it must carry, and the configuration and
// interface that the logger selects and claims.
constexpr int vendorID = 0x04d8;
constexpr int productID = 0x000c;
constexpr int configuration = 1;
constexpr int interface = 0;

// Its bulk endpoints, and the time-out of every transfer in milliseconds.
constexpr int endpoint_out = 0x01;
constexpr int endpoint_in = 0x81;
constexpr int timeout = 2000;

// Length of the request and reply buffers of one exchange.
constexpr int reqLen = 64;

// The board's commands and the lengths of their replies.
constexpr byte command_temperature = 0x54; // 'T'
constexpr int reply_length_temperature = 2;
constexpr byte command_light = 0x4C; // 'L'
constexpr int reply_length_light = 3;

// Result of the latest transfer: 0, -1 (send failed) or -2 (receive failed).
extern int ierr;

// Prints the start-up comment lines and returns the opened, configured and
// claimed board; every failure ends the process through bad().
usb_dev_handle* usb_picdem_fs_usb_open();

// 0 when the library took the request, -1 otherwise.
int send_usb(usb_dev_handle* d, int len, const char* src);

// 0 when exactly len bytes arrived, -2 otherwise.
int recv_usb(usb_dev_handle* d, int len, byte* dest);

// One exchange: the command byte out, then exactly reply_length bytes into
// answer. ierr holds each transfer's result as soon as it is known; the
// result is the failed transfer's, or 0.
int exchange_usb(usb_dev_handle* d, byte command, int reply_length, byte* answer);
