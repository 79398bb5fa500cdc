// SPDX-License-Identifier: MIT
// SIGTERM, SIGINT and SIGHUP, the signals that stop picdem-log. Their handler
// only notes which one came, so that a command stops in its own order: follow
// and serve end their work and return, plot ends gnuplot and removes its
// folder before the signal ends picdem-log.
#pragma once

#include <array>
#include <csignal>

inline constexpr std::array stop_signals = {SIGTERM, SIGINT, SIGHUP};

// From now on a stop signal is only noted; one noted before is forgotten.
void catch_stop_signals();

// Blocks the stop signals in this thread, and so in the threads that it
// starts after, and gives the mask from before: a wait that lets them through
// with it (ppoll, sigsuspend) does not miss one that came just before.
sigset_t block_stop_signals();

// Whether a stop signal was noted since they were caught or held; a plain
// function, so that a loop that reads the log may be handed it.
bool stop_requested();

struct HeldStopSignals {
    sigset_t mask;                                             // the mask before
    std::array<struct sigaction, stop_signals.size()> actions; // the actions before
};

// Blocks the stop signals and notes them until release_stop_signals, for a
// while that must end in order. A signal that was ignored stays ignored.
HeldStopSignals hold_stop_signals();

// Restores the actions and the mask. A stop signal noted meanwhile then acts
// as it would have without the hold, so that the exit status shows it.
void release_stop_signals(const HeldStopSignals& held);
