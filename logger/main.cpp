// SPDX-License-Identifier: MIT
#include "board/board.h"
#include "logger/interval.h"
#include "logger/record.h"
#include "logger/report.h"
#include "logger/signals.h"
#include "measure/measure.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int default_sampling = 1;
constexpr int max_failed_cycles = 5;
constexpr int failed_cycle_wait = 5;  // seconds, whatever the interval
constexpr int reconnection_wait = 10; // seconds between close and reopen

usb_dev_handle* picdem_fs_usb = nullptr;
int errcount = 0;

void close_board() {
    sigset_t previous;
    block_termination_signals(&previous);
    usb_close(picdem_fs_usb);
    picdem_fs_usb = nullptr;
    board_open = 0;
    restore_signal_mask(previous);
}

void terminate_if_signalled() {
    if (caught_signal == 0) {
        return;
    }
    // Kept blocked to the end: the first signal decides the exit status.
    sigset_t previous;
    block_termination_signals(&previous);
    if (picdem_fs_usb != nullptr) {
        close_board();
    }
    std::exit(exit_status(caught_signal));
}

// A reading runs to its end; one noted before it begins ends the process
// instead.
int take_reading(int (*reading)(usb_dev_handle*)) {
    terminate_if_signalled();
    return reading(picdem_fs_usb);
}

// A termination signal ends a write of the record that a full pipe holds
// up before any of it has gone out.
void print_record() {
    interrupt_writes(true);
    if (caught_signal == 0) {
        record_print();
    }
    interrupt_writes(false);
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
    std::tm local{};
    local_now(&local);
    record_append_timestamp(local);

    int result = take_reading(picdem_fs_usb_readtemp);
    if (result == 0) {
        result = take_reading(picdem_fs_usb_readlight);
    }
    terminate_if_signalled();
    if (result == 0) {
        errcount = 0;
        print_record();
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
    restore_inherited_signals();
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
        // From here no board is open, and the handler ends the process
        // itself; only a signal noted before the close is left to act on.
        terminate_if_signalled();
        wait_seconds(reconnection_wait);
        print_date_text("# ");
        std::fputs("# closed for retry\n", stdout);
    }
}
