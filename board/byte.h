// SPDX-License-Identifier: MIT
// The element of every request and reply buffer; the reply decoders need
// this and nothing else of the board link, and no libusb.
#pragma once

using byte = unsigned char;
