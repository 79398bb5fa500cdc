// SPDX-License-Identifier: MIT
#include "logger/signals.h"

#include <ctime>
#include <poll.h>
#include <unistd.h>

volatile std::sig_atomic_t board_open = 0;
volatile std::sig_atomic_t caught_signal = 0;

namespace {

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : termination_signals) {
        sigaddset(&set, sig);
    }
    return set;
}

void signal_handler(int sig) {
    if (board_open == 0) {
        _exit(exit_status(sig));
    }
    if (caught_signal == 0) {
        caught_signal = sig;
    }
}

} // namespace

void install_signal_handler() {
    interrupt_writes(false);
}

// Restarted, a call goes on after the handler has noted a signal: libusb's
// transfers and the waits around them need that. Not restarted, a write that
// a full pipe holds up ends, and the logger with it.
void interrupt_writes(bool interrupt) {
    struct sigaction action = {};
    action.sa_handler = signal_handler;
    action.sa_mask = termination_set();
    action.sa_flags = interrupt ? 0 : SA_RESTART;
    for (const int sig : termination_signals) {
        sigaction(sig, &action, nullptr);
    }
}

void restore_inherited_signals() {
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &standard, nullptr);
    sigset_t set = termination_set();
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void block_termination_signals(sigset_t* previous) {
    const sigset_t blocked = termination_set();
    sigprocmask(SIG_BLOCK, &blocked, previous);
}

void restore_signal_mask(const sigset_t& previous) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The signals are blocked from the flag test until ppoll atomically
// unblocks them, so one that arrives in between still ends the wait.
void wait_seconds(int seconds) {
    sigset_t previous;
    block_termination_signals(&previous);
    sigset_t during_wait = previous;
    for (const int sig : termination_signals) {
        sigdelset(&during_wait, sig);
    }

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    // The whole wait in one call; the deadline only matters after an early
    // wake-up that was not a termination signal.
    timespec left{seconds, 0};
    while (caught_signal == 0 && ppoll(nullptr, 0, &left, &during_wait) != 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        if (left.tv_sec < 0) {
            break;
        }
    }
    restore_signal_mask(previous);
}
