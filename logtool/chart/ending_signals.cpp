// SPDX-License-Identifier: MIT
#include "logtool/chart/ending_signals.h"

#include <sys/wait.h>

namespace {

constexpr std::array ending_signals = {SIGHUP, SIGINT, SIGTERM};

volatile std::sig_atomic_t ending_signal = 0;

extern "C" void note_ending_signal(int signal) {
    ending_signal = signal;
}

// Only there so that the child's end wakes sigsuspend.
extern "C" void note_child(int /*signal*/) {}

} // namespace

HeldSignals hold_ending_signals() {
    static_assert(std::tuple_size_v<decltype(HeldSignals::actions)> == ending_signals.size() + 1);
    HeldSignals held{};
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    for (const int signal : ending_signals) {
        sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, &held.mask);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_ending_signal;
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], nullptr, &held.actions[i]);
        if (held.actions[i].sa_handler != SIG_IGN) {
            sigaction(ending_signals[i], &action, nullptr);
        }
    }
    action.sa_handler = note_child;
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, &held.actions[ending_signals.size()]);
    return held;
}

bool ending_signal_noted() {
    return ending_signal != 0;
}

bool wait_for_child(pid_t child, const HeldSignals& held, int& status) {
    // The signals stay blocked outside sigsuspend, so none can slip in
    // between the test and the wait.
    sigset_t waiting = held.mask;
    sigdelset(&waiting, SIGCHLD);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (ending_signal != 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        sigsuspend(&waiting);
    }
    return ending_signal == 0;
}

void release_ending_signals(const HeldSignals& held) {
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], &held.actions[i], nullptr);
    }
    sigaction(SIGCHLD, &held.actions[ending_signals.size()], nullptr);
    if (ending_signal != 0) {
        std::raise(ending_signal);
    }
    sigprocmask(SIG_SETMASK, &held.mask, nullptr);
}
