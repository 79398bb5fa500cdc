// One input of picdem-log, a file or standard input, plain or
// gzip-compressed: zlib tells the two apart by the first bytes, not the name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <zlib.h>

struct CloseInput {
    void operator()(gzFile file) const {
        gzclose_r(file);
    }
};
using InputFile = std::unique_ptr<gzFile_s, CloseInput>;

// "" and "-" name standard input.
bool is_standard_input(const std::string& path);

// The input's name in messages: the path, or "standard input".
std::string input_name(const std::string& path);

// Opens the input; nothing, with errno set, when it cannot be opened.
InputFile open_input(const std::string& path);

struct InputChunk {
    std::size_t size; // bytes read into the buffer, 0 at the end or on failure
    bool failed;
    bool broken;         // on failure: the compressed data is broken, not the file unreadable
    std::string problem; // on failure: why
    long long offset;    // on failure: how far into the file reading had got
};

// Reads the next bytes of the input, plain or uncompressed, into the buffer,
// best of 128 kB or more.
InputChunk read_input(gzFile file, char* buffer, std::size_t size);
