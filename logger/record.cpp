#include "logger/record.h"

#include <cstdio>
#include <cstring>

char outstring[256];

namespace {

// Formats at the current end of the line, never past the buffer.
template <typename... Args> void append(const char* format, Args... args) {
    const std::size_t used = std::strlen(outstring);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg,hicpp-vararg)
    std::snprintf(outstring + used, sizeof outstring - used, format, args...);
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
    const int length = std::snprintf(line, sizeof line, "%s\n", outstring);
    std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
}
