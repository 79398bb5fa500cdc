// SPDX-License-Identifier: MIT
// Termination on SIGHUP, SIGTERM and SIGQUIT: the handler, the state it
// shares with the sampling loop, and the waits that a signal ends.
#pragma once

#include <array>
#include <csignal>

// The signals that end the logger with an ordinary exit status.
constexpr std::array<int, 3> termination_signals = {SIGHUP, SIGTERM, SIGQUIT};

// Set by the loop exactly while a board is open. With none open the handler
// ends the process itself; with one open it only notes the signal.
extern volatile std::sig_atomic_t board_open;
// The first termination signal noted while a board was open, or 0.
extern volatile std::sig_atomic_t caught_signal;

constexpr int exit_status(int sig) {
    return sig == SIGHUP ? 0 : sig;
}

void install_signal_handler();

// While on, a termination signal ends a write that has not begun instead of
// letting it go on waiting for a reader.
void interrupt_writes(bool interrupt);

// Launchers such as systemd start their children with SIGPIPE ignored, and
// some with signals blocked. The logger needs SIGPIPE's default action, so
// that it ends when the reader of its output has gone, and the termination
// signals unblocked.
void restore_inherited_signals();

// Holds the termination signals off, so that a change of the board state is
// never seen half done; previous receives the mask to restore.
void block_termination_signals(sigset_t* previous);
void restore_signal_mask(const sigset_t& previous);

// Sleeps the given seconds, and ends at once on a termination signal, also
// on one that arrived just before the wait began.
void wait_seconds(int seconds);
