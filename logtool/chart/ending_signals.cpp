// SPDX-License-Identifier: MIT
#include "logtool/chart/ending_signals.h"

#include <sys/wait.h>

namespace {

// Only there so that the child's end wakes sigsuspend.
extern "C" void note_child(int /*signal*/) {}

} // namespace

HeldSignals hold_ending_signals() {
    HeldSignals held{};
    held.stop = hold_stop_signals();
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, nullptr);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_child;
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, &held.child);
    return held;
}

bool wait_for_child(pid_t child, const HeldSignals& held, int& status) {
    // The signals stay blocked outside sigsuspend, so none can slip in
    // between the test and the wait.
    sigset_t waiting = held.stop.mask;
    sigdelset(&waiting, SIGCHLD);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (stop_requested()) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        sigsuspend(&waiting);
    }
    return !stop_requested();
}

void release_ending_signals(const HeldSignals& held) {
    sigaction(SIGCHLD, &held.child, nullptr);
    release_stop_signals(held.stop);
}
