#include "logtool/input_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

bool is_standard_input(const std::string& path) {
    return path.empty() || path == "-";
}

std::string input_name(const std::string& path) {
    return is_standard_input(path) ? "standard input" : path;
}

InputFile open_input(const std::string& path) {
    // zlib closes the descriptor it is given; standard input stays open for
    // whatever else the process does with it.
    const int fd = is_standard_input(path) ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)
                                           : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    gzFile file = gzdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    // zlib reads plain input straight into a caller's buffer of at least
    // twice its own.
    gzbuffer(file, 1 << 16);
    return InputFile(file);
}

InputChunk read_input(gzFile file, char* buffer, std::size_t size) {
    const int got = gzread(file, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    if (got >= 0) {
        return {static_cast<std::size_t>(got), false, false, {}, 0};
    }
    const int saved_errno = errno;
    int code = Z_OK;
    const char* message = gzerror(file, &code);
    const long long offset = gzoffset(file);
    if (code == Z_ERRNO) {
        return {0, true, false, std::strerror(saved_errno), offset};
    }
    // zlib names the input by its descriptor, which tells the reader nothing.
    std::string_view text = message;
    if (text.starts_with("<fd:") && text.find(": ") != std::string_view::npos) {
        text.remove_prefix(text.find(": ") + 2);
    }
    return {0, true, true, std::string(text), offset};
}
