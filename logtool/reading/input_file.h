// SPDX-License-Identifier: MIT
// One file of a log being read, or standard input, plain or gzip-compressed:
// its first bytes tell which, not its name. A file is known by its inode and
// by its first bytes, which rotation and compression keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>
#include <zlib.h>

// A file by its device and inode, which a rename keeps.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

bool operator==(const FileId& a, const FileId& b);

// The file at path, if there is one.
std::optional<FileId> file_at(const std::string& path);

// How many of a file's first bytes tell it from the others: the logger's
// start-up lines and first records, with their dates.
inline constexpr std::size_t fingerprint_size = 256;

// "" and "-" name standard input.
bool is_standard_input(const std::string& path);

// The input's name in messages: the path, or "standard input".
std::string input_name(const std::string& path);

// "cannot read NAME: WHY", for an input that open failed on with the error.
std::string cannot_open(const std::string& name, int error);

class InputFile {
  public:
    // Opens a file or standard input, whatever it is; false, with errno
    // set, when it cannot be opened.
    bool open(const std::string& path);
    // Opens a file of a log that is followed: a regular file only, never
    // waiting on a FIFO. False, with errno set (EINVAL: not a regular
    // file), when it cannot be opened.
    bool open_regular(const std::string& path);
    [[nodiscard]] bool is_open() const {
        return fd_.fd >= 0;
    }
    void close();

    // Reads the next bytes, uncompressed, into the buffer: how many, 0 at
    // the end for now (a plain file may grow), -1 on failure, with problem()
    // and broken(). Every byte before broken compressed data is handed out
    // before the failure.
    long read(char* buffer, std::size_t size);

    // Bytes to hand out again before the file's next ones: what was read
    // ahead of the reading proper, since standard input cannot be opened a
    // second time.
    void read_again(std::string bytes);

    // Why the last read failed: the system's word, or zlib's.
    [[nodiscard]] const std::string& problem() const {
        return problem_;
    }
    // Whether it failed at broken compressed data, not an unreadable file.
    [[nodiscard]] bool broken() const {
        return broken_;
    }
    [[nodiscard]] const std::string& path() const {
        return path_;
    }
    // The bytes read from the file so far, compressed or not.
    [[nodiscard]] long long file_offset() const {
        return file_offset_;
    }
    // The uncompressed bytes handed out so far.
    [[nodiscard]] std::int64_t offset() const {
        return offset_;
    }
    // The file's first bytes as handed out, up to fingerprint_size.
    [[nodiscard]] const std::string& fingerprint() const {
        return fingerprint_;
    }
    [[nodiscard]] bool compressed() const {
        return inflater_ != nullptr;
    }
    [[nodiscard]] FileId id() const {
        return id_;
    }

    // Whether the file at path is this one: the same inode, or a start that
    // holds this one's fingerprint (a copy compressed since, say).
    [[nodiscard]] bool is(const std::string& path) const;
    // For a plain file: whether its start no longer holds what was read
    // there, or it is shorter than what was read (copied and truncated,
    // perhaps grown past the old end since).
    [[nodiscard]] bool rewritten() const;
    // Whether the path now names another file (moved away, made anew).
    [[nodiscard]] bool replaced() const;
    // Compressed data that ends in the middle, in a file changed in the last
    // few seconds: one that gzip is still writing.
    [[nodiscard]] bool still_written() const;

  private:
    // The file's descriptor, closed with it.
    struct Descriptor {
        int fd = -1;
        Descriptor() = default;
        ~Descriptor() {
            close();
        }
        Descriptor(Descriptor&& other) noexcept : fd(other.fd) {
            other.fd = -1;
        }
        Descriptor& operator=(Descriptor&& other) noexcept;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        void close();
    };
    struct EndInflate {
        void operator()(z_stream* inflater) const;
    };

    bool opened(int fd, const std::string& path);
    bool read_more();
    [[nodiscard]] bool starts_member() const;
    long fail(bool broken, std::string problem);
    long read_plain(char* buffer, std::size_t size);
    long read_compressed(char* buffer, std::size_t size);

    Descriptor fd_;
    std::string path_;
    FileId id_;
    bool started_ = false;   // the first bytes have been looked at
    bool in_member_ = false; // inside a gzip member, which must reach its end
    // A z_stream may not move once initialised: it stays where it was made.
    std::unique_ptr<z_stream, EndInflate> inflater_;
    std::vector<unsigned char> in_; // bytes read from the file, not yet used
    std::string damage_;            // broken data found after the bytes handed out
    std::string again_;             // bytes to hand out again first
    std::size_t again_used_ = 0;
    long long file_offset_ = 0;
    std::int64_t offset_ = 0;
    std::string fingerprint_;
    std::string problem_;
    bool broken_ = false;
};

// The first bytes of the file, uncompressed, at most size of them; nothing
// when it cannot be read.
std::optional<std::string> file_start(const std::string& path, std::size_t size);
