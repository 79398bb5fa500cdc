#include "board/board.h"
#include "logger/logger.h"
#include "measure/measure.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int default_sampling = 1;
constexpr int max_failed_cycles = 5;
constexpr int failed_cycle_wait = 5;  // seconds, whatever the interval
constexpr int reconnection_wait = 10; // seconds between close and reopen

usb_dev_handle* picdem_fs_usb = nullptr;
int errcount = 0;

// What the handler may look at: whether a board is open, and the first
// termination signal that arrived while one was.
volatile std::sig_atomic_t board_open = 0;
volatile std::sig_atomic_t caught_signal = 0;

constexpr int exit_status(int sig) {
    return sig == SIGHUP ? 0 : sig;
}

sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGQUIT);
    return set;
}

// With no board open there is nothing to close, so the process ends here.
// With one open, the loop closes it between transfers and writes.
void signal_handler(int sig) {
    if (board_open == 0) {
        _exit(exit_status(sig));
    }
    if (caught_signal == 0) {
        caught_signal = sig;
    }
}

void install_signal_handler() {
    struct sigaction action = {};
    action.sa_handler = signal_handler;
    action.sa_mask = termination_signals();
    // Restarted, a write to standard output is never cut short by a signal.
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
}

// The termination signals are held off while the handle and the flag change,
// so the handler never sees a board that is half closed.
void close_board() {
    const sigset_t blocked = termination_signals();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    usb_close(picdem_fs_usb);
    picdem_fs_usb = nullptr;
    board_open = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void terminate_if_signalled() {
    if (caught_signal == 0) {
        return;
    }
    // Kept blocked to the end: the first signal decides the exit status.
    const sigset_t blocked = termination_signals();
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    close_board();
    std::exit(exit_status(caught_signal));
}

// Sleeps, and ends at once on a termination signal, also on one that arrived
// just before: the signals are blocked from the flag test until ppoll
// atomically unblocks them.
void wait_seconds(int seconds) {
    const sigset_t blocked = termination_signals();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    sigset_t during_wait = previous;
    sigdelset(&during_wait, SIGHUP);
    sigdelset(&during_wait, SIGTERM);
    sigdelset(&during_wait, SIGQUIT);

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
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// A closed standard stream would be taken over by the next file opened, the
// board's device node among them, and the records would be written into it.
void open_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int null = open("/dev/null", O_RDWR);
            if (null > fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
}

// One sampling cycle: a record line when both readings succeed.
void run_cycle(int sampling) {
    record_clear();
    const std::time_t timer = std::time(nullptr);
    std::tm local{};
    localtime_r(&timer, &local);
    record_append_timestamp(local);

    int result = picdem_fs_usb_readtemp(picdem_fs_usb);
    terminate_if_signalled();
    if (result == 0) {
        result = picdem_fs_usb_readlight(picdem_fs_usb);
        terminate_if_signalled();
    }
    if (result == 0) {
        errcount = 0;
        record_print();
        terminate_if_signalled();
        wait_seconds(sampling);
    } else {
        ++errcount;
        wait_seconds(failed_cycle_wait);
    }
    terminate_if_signalled();
}

} // namespace

int main(int argc, char* argv[]) {
    install_signal_handler();
    open_missing_standard_streams();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const int sampling = argc > 1 ? parse_interval(argv[1]) : default_sampling;

    for (;;) {
        picdem_fs_usb = usb_picdem_fs_usb_open();
        board_open = 1;
        errcount = 0;
        while (errcount < max_failed_cycles) {
            run_cycle(sampling);
        }
        close_board();
        wait_seconds(reconnection_wait);
        print_date_text("# ");
        std::fputs("# closed for retry\n", stdout);
    }
}
