// SPDX-License-Identifier: MIT
#include "logtool/reading/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Each read from the file asks for 1 << 17 = 131072 bytes.
constexpr std::size_t read_size = 1 << 17;
constexpr unsigned char gzip_magic[] = {0x1f, 0x8b};
// Stored in damage_ when the file ends inside a member, and still_written looks for exactly this
// string.
constexpr std::string_view cut_short = "unexpected end of file";

} // namespace

bool operator==(const FileId& a, const FileId& b) {
    // Only device and inode take part in the comparison, so a renamed file stays equal to itself.
    return a.device == b.device && a.inode == b.inode;
}

std::optional<FileId> file_at(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileId{status.st_dev, status.st_ino};
}

bool is_standard_input(const std::string& path) {
    return path.empty() || path == "-";
}

std::string input_name(const std::string& path) {
    return is_standard_input(path) ? "standard input" : path;
}

std::string cannot_open(const std::string& name, int error) {
    // EINVAL is reported as "not a regular file" because open_regular sets errno to it for that
    // case.
    return "cannot read " + name + ": " +
           (error == EINVAL ? "not a regular file" : std::strerror(error));
}

void InputFile::Descriptor::close() {
    // Setting fd to -1 afterwards makes a second close, or the destructor, do nothing.
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

InputFile::Descriptor& InputFile::Descriptor::operator=(Descriptor&& other) noexcept {
    // The self-move check keeps close() from shutting the descriptor that is about to be kept.
    if (this != &other) {
        close();
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

void InputFile::EndInflate::operator()(z_stream* inflater) const {
    // inflateEnd frees zlib's own state before the z_stream itself is deleted.
    inflateEnd(inflater);
    delete inflater;
}

bool InputFile::open(const std::string& path) {
    // A descriptor of its own, so that closing the input leaves standard
    // input open for whatever else the process does with it.
    const int fd = is_standard_input(path) ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)
                                           : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // opened() always gives true, so the result is false only when no descriptor could be had.
    return fd >= 0 && opened(fd, path);
}

bool InputFile::open_regular(const std::string& path) {
    // Without waiting, should a FIFO have taken the file's place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status {};
    // fstat on the open descriptor checks the file that was actually opened, not whatever the path
    // names a moment later.
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // errno is saved first, because ::close and close() may overwrite it before the return.
        const int why = fd < 0 ? errno : EINVAL;
        if (fd >= 0) {
            ::close(fd);
        }
        // A failed open also leaves this object closed, rather than still on its earlier file.
        close();
        errno = why;
        return false;
    }
    return opened(fd, path);
}

bool InputFile::opened(int fd, const std::string& path) {
    // Every earlier state goes first: offsets, inflater, fingerprint and buffered bytes. If fstat
    // fails, id_ keeps the zeros from that reset.
    close();
    fd_.fd = fd;
    path_ = path;
    struct stat status {};
    if (fstat(fd, &status) == 0) {
        id_ = {status.st_dev, status.st_ino};
    }
    return true;
}

// Move-assigning a fresh object resets every member. The Descriptor move closes the old fd, and
// the unique_ptr ends the old inflater.
void InputFile::close() {
    *this = InputFile();
}

void InputFile::read_again(std::string bytes) {
    // Any bytes from an earlier call that were not yet handed out are discarded.
    again_ = std::move(bytes);
    again_used_ = 0;
}

// Sets both problem() and broken() for this failure and gives -1 for the caller to return.
long InputFile::fail(bool broken, std::string problem) {
    broken_ = broken;
    problem_ = std::move(problem);
    return -1;
}

// Reads more of the file after what is in in_; false with errno set on
// failure, and nothing added at the end of the file.
bool InputFile::read_more() {
    const std::size_t had = in_.size();
    in_.resize(had + read_size);
    ssize_t got = 0;
    do {
        got = ::read(fd_.fd, in_.data() + had, read_size);
    } while (got < 0 && errno == EINTR);
    in_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    file_offset_ += std::max<ssize_t>(got, 0);
    return got >= 0;
}

bool InputFile::starts_member() const {
    // Fewer than two buffered bytes never count as the start of a member.
    return in_.size() >= 2 && in_[0] == gzip_magic[0] && in_[1] == gzip_magic[1];
}

long InputFile::read_plain(char* buffer, std::size_t size) {
    // Bytes buffered while the start was examined are handed out before the descriptor is read
    // again.
    if (!in_.empty()) {
        const std::size_t size_out = std::min(size, in_.size());
        std::copy_n(in_.begin(), size_out, buffer);
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(size_out));
        return static_cast<long>(size_out);
    }
    ssize_t got = 0;
    do {
        got = ::read(fd_.fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return fail(false, std::strerror(errno));
    }
    file_offset_ += got;
    return got;
}

// Inflates into the buffer until it is full or the input ends; broken data
// is kept in damage_ for the next call, so that what came before it is
// handed out first.
long InputFile::read_compressed(char* buffer, std::size_t size) {
    // Damage found on an earlier call is reported now, after the bytes before it have gone out.
    if (!damage_.empty()) {
        return fail(true, damage_);
    }
    z_stream& z = *inflater_;
    z.next_out = reinterpret_cast<unsigned char*>(buffer);
    z.avail_out = static_cast<uInt>(size);
    while (z.avail_out > 0) {
        if (in_.empty() && !read_more()) {
            return fail(false, std::strerror(errno));
        }
        // An empty buffer after read_more means the file ended. Inside a member that is cut_short;
        // between members it is a clean end.
        if (in_.empty()) {
            if (in_member_) {
                damage_ = cut_short;
            }
            break;
        }
        if (!in_member_) {
            // After a member, another one, or the end: gzip ignores what follows.
            if (in_.size() < 2 && !read_more()) {
                return fail(false, std::strerror(errno));
            }
            // Trailing bytes that do not start a member are dropped, and they end the data.
            if (!starts_member()) {
                in_.clear();
                break;
            }
            // inflateReset reuses the same inflater, with its window setting, for the next
            // member's header.
            inflateReset(&z);
            in_member_ = true;
        }
        z.next_in = in_.data();
        z.avail_in = static_cast<uInt>(in_.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        // Only the bytes that inflate left unused are kept. For example, 1000 bytes in with
        // avail_in 200 afterwards erases the first 800.
        in_.erase(in_.begin(), in_.end() - static_cast<std::ptrdiff_t>(z.avail_in));
        if (status == Z_STREAM_END) {
            in_member_ = false;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            damage_ = z.msg != nullptr ? z.msg : "compressed data error";
            break;
        }
    }
    const std::size_t produced = size - z.avail_out;
    // When some bytes were produced before the damage, they are returned now and the failure comes
    // on the next call.
    if (produced == 0 && !damage_.empty()) {
        return fail(true, damage_);
    }
    return static_cast<long>(produced);
}

long InputFile::read(char* buffer, std::size_t size) {
    // Bytes given to read_again come first, possibly over several calls. They return before
    // offset_ and the fingerprint are updated, so neither counts them.
    if (again_used_ < again_.size()) {
        const std::size_t given = std::min(size, again_.size() - again_used_);
        std::copy_n(again_.begin() + static_cast<std::ptrdiff_t>(again_used_), given, buffer);
        again_used_ += given;
        return static_cast<long>(given);
    }
    if (!started_) {
        started_ = true;
        // A second read when the first gave a single byte lets the two-byte check see a member
        // that arrives in pieces, as from a pipe.
        if (!read_more() || (in_.size() == 1 && !read_more())) {
            return fail(false, std::strerror(errno));
        }
        // Whether to inflate is decided once, from the first bytes.
        if (starts_member()) {
            auto inflater = std::make_unique<z_stream>();
            // 15 window bits, plus 16: a gzip header and trailer.
            if (inflateInit2(inflater.get(), 15 + 16) != Z_OK) {
                return fail(false, "out of memory");
            }
            // The stream passes to inflater_ only after inflateInit2 succeeded, so EndInflate
            // never ends a stream that was not initialised.
            inflater_.reset(inflater.release());
        }
    }
    const long got = compressed() ? read_compressed(buffer, size) : read_plain(buffer, size);
    if (got > 0) {
        // The fingerprint collects the first fingerprint_size uncompressed bytes across calls,
        // however the reads split them.
        if (fingerprint_.size() < fingerprint_size) {
            fingerprint_.append(buffer, std::min(static_cast<std::size_t>(got),
                                                 fingerprint_size - fingerprint_.size()));
        }
        offset_ += got;
    }
    return got;
}

std::optional<std::string> file_start(const std::string& path, std::size_t size) {
    InputFile input;
    if (!input.open_regular(path)) {
        return std::nullopt;
    }
    std::string start(size, '\0');
    std::size_t got = 0;
    // read may return fewer bytes than asked, so the loop goes on until size is reached, or until
    // the end or a failure cuts the result short.
    while (got < size) {
        const long chunk = input.read(start.data() + got, size - got);
        if (chunk <= 0) {
            break;
        }
        got += static_cast<std::size_t>(chunk);
    }
    start.resize(got);
    return start;
}

bool InputFile::is(const std::string& path) const {
    // A missing file gives an empty optional, which compares unequal to id_.
    if (file_at(path) == id_) {
        return true;
    }
    // An empty fingerprint never matches. A rotated copy compressed since then has another inode
    // but the same uncompressed start.
    return !fingerprint_.empty() && file_start(path, fingerprint_.size()) == fingerprint_;
}

bool InputFile::rewritten() const {
    struct stat status {};
    // A compressed file is never taken as rewritten, and neither is one whose fstat fails.
    if (compressed() || fstat(fd_.fd, &status) != 0) {
        return false;
    }
    if (status.st_size < offset_) {
        return true;
    }
    std::string start(fingerprint_.size(), '\0');
    // pread at offset 0 leaves the descriptor's read position where it was. A file shorter than
    // the fingerprint compares unequal and counts as rewritten, while a failed pread counts as not
    // rewritten.
    const ssize_t got = pread(fd_.fd, start.data(), start.size(), 0);
    return got >= 0 && start.compare(0, static_cast<std::size_t>(got), fingerprint_) != 0;
}

bool InputFile::replaced() const {
    // Gone for a moment while it is moved and made anew: not yet replaced.
    const std::optional<FileId> now = file_at(path_);
    // A path that is momentarily missing gives false. Only a different file at the path counts as
    // replaced.
    return now && !(*now == id_);
}

bool InputFile::still_written() const {
    struct stat status {};
    // Only a member cut short counts here, in a file modified less than 5 seconds ago. Other
    // damage never does.
    constexpr std::time_t recent = 5;
    return compressed() && damage_ == cut_short && fstat(fd_.fd, &status) == 0 &&
           std::time(nullptr) - status.st_mtime < recent;
}
