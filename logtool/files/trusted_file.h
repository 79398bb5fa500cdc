// SPDX-License-Identifier: MIT
// Reading the few files that tell the follower what to do, or hold its
// secrets, or that it reads back: only regular files, checked on the file
// that was opened, never on a name that may point elsewhere by then.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The text of a regular file of at most limit bytes, read without waiting
// on a FIFO and, unless follow_links, not through a link. Nothing, after a
// message in problem and with errno set (EINVAL: no regular file, EFBIG:
// larger than limit), when it cannot be read whole.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit,
                                             bool follow_links, std::string& problem);

struct TrustedText {
    std::string text;
    bool others_may_read; // a file that holds a secret must not be
};

// Like read_regular_file, following links, and the file must be one that no
// one but its owner, who is this user or root, may write: otherwise any user
// could point the follower at a server or a file of their choice.
std::optional<TrustedText> read_trusted_file(const std::string& path, std::size_t limit,
                                             std::string& problem);

// The message for a file holding a password or token that others may read.
std::string readable_secret_problem(const std::string& path);

// Whether the path names something other than a regular file: a FIFO, a
// device or a folder. A path that does not exist does not.
bool is_other_than_regular(const std::string& path);
