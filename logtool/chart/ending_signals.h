// SPDX-License-Identifier: MIT
// The stop signals while picdem-log has a temporary folder and a child:
// held back until the child is waited for, then noted there, so that
// picdem-log can end the child and remove the folder before the signal ends
// it.
#pragma once

#include "logtool/common/stop_signals.h"

#include <sys/types.h>

struct HeldSignals {
    HeldStopSignals stop;
    struct sigaction child; // SIGCHLD's action before
};

// Holds the stop signals, and blocks and catches SIGCHLD.
HeldSignals hold_ending_signals();

// Waits for the child, which runs with the mask from before, and gives its
// status from waitpid; kills it instead once a stop signal arrives, and is
// then false.
bool wait_for_child(pid_t child, const HeldSignals& held, int& status);

// Restores SIGCHLD and releases the stop signals: one that arrived meanwhile
// then ends picdem-log as it would have, so that its exit status shows the
// signal.
void release_ending_signals(const HeldSignals& held);
