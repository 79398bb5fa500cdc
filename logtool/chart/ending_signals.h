// SPDX-License-Identifier: MIT
// SIGHUP, SIGINT and SIGTERM while picdem-log has a temporary folder and a
// child: held back until the child is waited for, then noted there, so that
// picdem-log can end the child and remove the folder before the signal ends
// it.
#pragma once

#include <array>
#include <csignal>
#include <sys/types.h>

struct HeldSignals {
    sigset_t mask;                           // the signal mask before
    std::array<struct sigaction, 4> actions; // SIGHUP, SIGINT, SIGTERM, SIGCHLD
};

// Blocks the ending signals and SIGCHLD and catches them. A signal that was
// ignored when picdem-log started stays ignored.
HeldSignals hold_ending_signals();

// Whether an ending signal has arrived since hold_ending_signals.
bool ending_signal_noted();

// Waits for the child, which runs with the mask from before, and gives its
// status from waitpid; kills it instead once an ending signal arrives, and
// is then false.
bool wait_for_child(pid_t child, const HeldSignals& held, int& status);

// Restores the signals' actions and mask. A signal that arrived meanwhile
// then ends picdem-log as it would have, so that its exit status shows the
// signal.
void release_ending_signals(const HeldSignals& held);
