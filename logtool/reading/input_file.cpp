// SPDX-License-Identifier: MIT
#include "logtool/reading/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t read_size = 1 << 17;
constexpr unsigned char gzip_magic[] = {0x1f, 0x8b};

// Reads more of the file after what is in input.in; false with errno set on
// failure, and nothing added at the end of the file.
bool read_more(InputStream& input) {
    const std::size_t had = input.in.size();
    input.in.resize(had + read_size);
    ssize_t got = 0;
    do {
        got = read(input.fd, input.in.data() + had, read_size);
    } while (got < 0 && errno == EINTR);
    input.in.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    input.offset += std::max<ssize_t>(got, 0);
    return got >= 0;
}

bool starts_member(const InputStream& input) {
    return input.in.size() >= 2 && input.in[0] == gzip_magic[0] && input.in[1] == gzip_magic[1];
}

InputChunk failure(const InputStream& input, bool broken, const std::string& problem) {
    return {0, true, broken, problem, input.offset};
}

InputChunk read_plain(InputStream& input, char* buffer, std::size_t size) {
    if (!input.in.empty()) {
        const std::size_t size_out = std::min(size, input.in.size());
        std::copy_n(input.in.begin(), size_out, buffer);
        input.in.erase(input.in.begin(), input.in.begin() + std::ptrdiff_t(size_out));
        return {size_out, false, false, {}, 0};
    }
    ssize_t got = 0;
    do {
        got = read(input.fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return failure(input, false, std::strerror(errno));
    }
    input.offset += got;
    return {static_cast<std::size_t>(got), false, false, {}, 0};
}

// Inflates into the buffer until it is full or the input ends; broken data
// is kept in input.problem for the next call, so that what came before it
// is handed out first.
InputChunk read_compressed(InputStream& input, char* buffer, std::size_t size) {
    if (!input.problem.empty()) {
        return failure(input, true, input.problem);
    }
    z_stream& z = input.inflater;
    z.next_out = reinterpret_cast<unsigned char*>(buffer);
    z.avail_out = static_cast<uInt>(size);
    while (z.avail_out > 0) {
        if (input.in.empty() && !read_more(input)) {
            return failure(input, false, std::strerror(errno));
        }
        if (input.in.empty()) {
            if (input.in_member) {
                input.problem = "unexpected end of file";
            }
            break;
        }
        if (!input.in_member) {
            // After a member, another one, or the end: gzip ignores what follows.
            if (input.in.size() < 2 && !read_more(input)) {
                return failure(input, false, std::strerror(errno));
            }
            if (!starts_member(input)) {
                input.in.clear();
                break;
            }
            inflateReset(&z);
            input.in_member = true;
        }
        z.next_in = input.in.data();
        z.avail_in = static_cast<uInt>(input.in.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        input.in.erase(input.in.begin(), input.in.end() - std::ptrdiff_t(z.avail_in));
        if (status == Z_STREAM_END) {
            input.in_member = false;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            input.problem = z.msg != nullptr ? z.msg : "compressed data error";
            break;
        }
    }
    const std::size_t produced = size - z.avail_out;
    if (produced == 0 && !input.problem.empty()) {
        return failure(input, true, input.problem);
    }
    return {produced, false, false, {}, 0};
}

} // namespace

void CloseInput::operator()(InputStream* input) const {
    if (input->compressed) {
        inflateEnd(&input->inflater);
    }
    close(input->fd);
    delete input;
}

bool is_standard_input(const std::string& path) {
    return path.empty() || path == "-";
}

std::string input_name(const std::string& path) {
    return is_standard_input(path) ? "standard input" : path;
}

InputFile open_input(const std::string& path) {
    // A descriptor of its own, so that closing the input leaves standard
    // input open for whatever else the process does with it.
    const int fd = is_standard_input(path) ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)
                                           : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    InputFile input(new InputStream);
    input->fd = fd;
    return input;
}

InputFile open_regular_input(const std::string& path) {
    // Without waiting, should a FIFO have taken the file's place.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int why = fd < 0 ? errno : EINVAL;
        if (fd >= 0) {
            close(fd);
        }
        errno = why;
        return nullptr;
    }
    InputFile input(new InputStream);
    input->fd = fd;
    return input;
}

InputChunk read_input(InputStream& input, char* buffer, std::size_t size) {
    if (!input.started) {
        input.started = true;
        if (!read_more(input) || (input.in.size() == 1 && !read_more(input))) {
            return failure(input, false, std::strerror(errno));
        }
        if (starts_member(input)) {
            // 15 window bits, plus 16: a gzip header and trailer.
            if (inflateInit2(&input.inflater, 15 + 16) != Z_OK) {
                return failure(input, false, "out of memory");
            }
            input.compressed = true;
        }
    }
    return input.compressed ? read_compressed(input, buffer, size)
                            : read_plain(input, buffer, size);
}
