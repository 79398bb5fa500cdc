// SPDX-License-Identifier: MIT
#include "logger/record.h"
#include "logger/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

char outstring[256];

namespace {

// The end of a record that a failed write cut short. It goes out ahead of
// the next record, so that the log holds the whole line and no torn one.
char unwritten[sizeof outstring + 1];
std::size_t unwritten_length = 0;

// Whether writing records fails, and the records that never went out since
// it began to.
bool writing_fails = false;
long records_lost = 0;

// Formats at the current end of the line, never past the buffer.
template <typename... Args> void append(const char* format, Args... args) {
    const std::size_t used = std::strlen(outstring);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg,hicpp-vararg)
    std::snprintf(outstring + used, sizeof outstring - used, format, args...);
}

void keep_unwritten(const char* rest, std::size_t length) {
    std::memmove(unwritten, rest, length);
    unwritten_length = length;
}

// One line on standard error when writing records starts to fail, and one
// when it works again:
//   Warning> cannot write records: No space left on device
//   Warning> writing records again, 12 records lost
void warn_about_writing(int error) {
    char text[128] = {};
    int length = 0;
    if (error != 0 && !writing_fails) {
        length = std::snprintf(text, sizeof text, "Warning> cannot write records: %s\n",
                               std::strerror(error));
    } else if (error == 0 && writing_fails) {
        length =
            std::snprintf(text, sizeof text, "Warning> writing records again, %ld record%s lost\n",
                          records_lost, records_lost == 1 ? "" : "s");
        records_lost = 0;
    }
    writing_fails = error != 0;
    if (length > 0) {
        write_line(STDERR_FILENO,
                   {text, std::min(static_cast<std::size_t>(length), sizeof text - 1)});
    }
}

} // namespace

void record_clear() {
    outstring[0] = '\0';
}

void record_append_timestamp(const std::tm& local) {
    append("%i.%i.%i;%i:%2.2i:%2.2i;", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
           local.tm_hour, local.tm_min, local.tm_sec);
}

void record_append_temperature(int whole_degrees, int tenths) {
    append("%d,%d;\u00b0C;", whole_degrees, tenths);
}

void record_append_light(int value, bool saturated) {
    append(saturated ? "%d;err;" : "%d;ok;", value);
}

void record_print() {
    // One write for the whole line, so a reader of a pipe never sees half of it.
    char line[sizeof outstring + 1];
    const auto length =
        static_cast<std::size_t>(std::snprintf(line, sizeof line, "%s\n", outstring));
    int error = 0;
    if (unwritten_length > 0) {
        const line_written rest = write_line(STDOUT_FILENO, {unwritten, unwritten_length});
        keep_unwritten(unwritten + rest.bytes, rest.error == 0 ? 0 : unwritten_length - rest.bytes);
        error = rest.error;
    }
    bool lost = error != 0;
    if (error == 0) {
        const line_written record = write_line(STDOUT_FILENO, {line, length});
        if (record.error != 0 && record.bytes > 0) {
            keep_unwritten(line + record.bytes, length - record.bytes);
        }
        lost = record.error != 0 && record.bytes == 0;
        error = record.error;
    }
    // Given up for a termination signal, which ends the process next.
    if (error == EINTR) {
        return;
    }
    if (lost) {
        ++records_lost;
    }
    warn_about_writing(error);
}
