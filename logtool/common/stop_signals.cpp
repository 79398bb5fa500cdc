// SPDX-License-Identifier: MIT
#include "logtool/common/stop_signals.h"

namespace {

// Set by the handler, cleared by catch_stop_signals and hold_stop_signals; nonzero is the signal
// last noted.
volatile std::sig_atomic_t noted_signal = 0;

extern "C" void note_stop_signal(int signal) {
    noted_signal = signal;
}

struct sigaction noting_action() {
    // Empty braces leave sa_flags at zero, so without SA_RESTART a blocking call that a signal
    // interrupts fails with EINTR instead of resuming.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_stop_signal;
    return action;
}

} // namespace

void catch_stop_signals() {
    noted_signal = 0;
    const struct sigaction action = noting_action();
    for (const int signal : stop_signals) {
        sigaction(signal, &action, nullptr);
    }
}

sigset_t block_stop_signals() {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (const int signal : stop_signals) {
        sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    return previous;
}

bool stop_requested() {
    return noted_signal != 0;
}

// Blocked first, so none of the signals is delivered between clearing the note and setting the
// handlers.
HeldStopSignals hold_stop_signals() {
    HeldStopSignals held{};
    held.mask = block_stop_signals();
    noted_signal = 0;
    const struct sigaction action = noting_action();
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        sigaction(stop_signals[i], nullptr, &held.actions[i]);
        // A signal that was ignored, as under nohup, stays ignored.
        if (held.actions[i].sa_handler != SIG_IGN) {
            sigaction(stop_signals[i], &action, nullptr);
        }
    }
    return held;
}

void release_stop_signals(const HeldStopSignals& held) {
    // Old actions go back before the mask is restored, so any signal pending meanwhile is handled
    // by the old action.
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        sigaction(stop_signals[i], &held.actions[i], nullptr);
    }
    // Pending while still blocked; delivered with the old action once the
    // mask is back.
    if (noted_signal != 0) {
        std::raise(noted_signal);
    }
    sigprocmask(SIG_SETMASK, &held.mask, nullptr);
}
