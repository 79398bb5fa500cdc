// SPDX-License-Identifier: MIT
#include "logtool/reading/log_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

int watch_folder_of(const std::string& log) {
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::size_t slash = log.rfind('/');
    // The folder is the log's path up to and including its last slash, or "." for a bare name:
    // "/var/log/x.log" watches "/var/log/".
    const std::string folder = slash == std::string::npos ? "." : log.substr(0, slash + 1);
    if (inotify >= 0 && inotify_add_watch(inotify, folder.c_str(),
                                          IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        close(inotify);
        return -1;
    }
    // Also -1 when inotify_init1 itself failed.
    return inotify;
}
