// SPDX-License-Identifier: MIT
#include "logger/report.h"
#include "logger/output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void bad(const char* why) {
    std::fprintf(stderr, "Fatal error> %s\n", why);
    std::exit(17);
}

bool local_now(std::tm* local) {
    const std::time_t now = std::time(nullptr);
    // localtime_r reads the zone once for the whole process; tzset looks at
    // TZ and the zone file again (glibc only rereads a file whose inode or
    // modification time has changed, so this costs one stat).
    tzset();
    return localtime_r(&now, local) != nullptr && now != static_cast<std::time_t>(-1);
}

void print_date_text(const char* before) {
    std::tm local{};
    char date[128];
    // The program never calls setlocale, so strftime speaks the C locale.
    if (!local_now(&local) ||
        std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Z %Y", &local) == 0) {
        std::snprintf(date, sizeof date, "unknown");
    }
    char line[192];
    const int length = std::snprintf(line, sizeof line, "%s%s\n", before, date);
    write_line(STDOUT_FILENO,
               {line, std::min(static_cast<std::size_t>(std::max(length, 0)), sizeof line - 1)});
}
