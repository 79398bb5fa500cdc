// SPDX-License-Identifier: MIT
// An open file descriptor, closed at the end of its scope, for a file that
// picdem-log opens only for a step.
#pragma once

#include <unistd.h>
#include <utility>

class FileDescriptor {
  public:
    // Takes fd, which may be -1 from a failed open.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    [[nodiscard]] int get() const {
        return fd_;
    }
    [[nodiscard]] bool is_open() const {
        return fd_ >= 0;
    }

  private:
    int fd_;
};
