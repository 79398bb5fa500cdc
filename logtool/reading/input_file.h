// SPDX-License-Identifier: MIT
// One input of picdem-log, a file or standard input, plain or
// gzip-compressed: its first bytes tell which, not its name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

struct InputStream {
    int fd = -1;
    bool started = false;    // the first bytes have been looked at
    bool compressed = false; // gzip, one member or several
    bool in_member = false;  // inside a gzip member, which must reach its end
    z_stream inflater{};
    std::vector<unsigned char> in; // bytes read from the file, not yet used
    long long offset = 0;          // bytes read from the file so far
    std::string problem;           // of broken data found after the bytes handed out
};

struct CloseInput {
    void operator()(InputStream* input) const;
};
using InputFile = std::unique_ptr<InputStream, CloseInput>;

// "" and "-" name standard input.
bool is_standard_input(const std::string& path);

// The input's name in messages: the path, or "standard input".
std::string input_name(const std::string& path);

// Opens the input; nothing, with errno set, when it cannot be opened.
InputFile open_input(const std::string& path);

// Opens a file of a log that is followed: a regular file only, never
// waiting on a FIFO. Nothing, with errno set (EINVAL: not a regular file),
// when it cannot be opened.
InputFile open_regular_input(const std::string& path);

struct InputChunk {
    std::size_t size; // bytes read into the buffer, 0 at the end or on failure
    bool failed;
    bool broken;         // on failure: the compressed data is broken, not the file unreadable
    std::string problem; // on failure: why
    long long offset;    // on failure: how far into the file reading had got
};

// Reads the next bytes of the input, plain or uncompressed, into the buffer.
// Every byte before broken compressed data is handed out before the failure.
InputChunk read_input(InputStream& input, char* buffer, std::size_t size);
