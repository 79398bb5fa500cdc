// SPDX-License-Identifier: MIT
// Preloaded into the logger by the termination tests, to raise SIGTERM at a
// moment too short to hit from outside. PICDEM_RAISE_AT picks it:
//   "timestamp": inside the second local-time conversion, the first cycle's
//                time stamp (the first is the start-up date text);
//   "close":     at the first blocking of signals after the fifth failed
//                send has had its wait run out, just before the board is
//                closed for a reconnection.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <poll.h>
#include <usb.h>

namespace {

template <typename F> F next(const char* name) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool raise_at(const char* moment) {
    const char* chosen = std::getenv("PICDEM_RAISE_AT");
    return chosen != nullptr && std::strcmp(chosen, moment) == 0;
}

int conversions = 0;
int failed_sends = 0;
bool wait_ran_out = false;
bool raised = false;

void raise_once() {
    if (!raised) {
        raised = true;
        std::raise(SIGTERM);
    }
}

} // namespace

extern "C" {

std::tm* localtime_r(const std::time_t* timer, std::tm* tp) {
    static const auto real = next<std::tm* (*)(const std::time_t*, std::tm*)>("localtime_r");
    if (++conversions == 2 && raise_at("timestamp")) {
        raise_once();
    }
    return real(timer, tp);
}

int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
    static const auto real =
        next<int (*)(usb_dev_handle*, int, const char*, int, int)>("usb_bulk_write");
    const int r = real(dev, ep, bytes, size, timeout);
    if (r < 0) {
        ++failed_sends;
    }
    return r;
}

int ppoll(pollfd* fds, nfds_t nfds, const timespec* timeout, const sigset_t* ss) {
    static const auto real =
        next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    const int r = real(fds, nfds, timeout, ss);
    if (r == 0 && failed_sends >= 5) {
        wait_ran_out = true;
    }
    return r;
}

int sigprocmask(int how, const sigset_t* set, sigset_t* oset) {
    static const auto real = next<int (*)(int, const sigset_t*, sigset_t*)>("sigprocmask");
    if (how == SIG_BLOCK && wait_ran_out && raise_at("close")) {
        raise_once();
    }
    return real(how, set, oset);
}
}
