#include "logger/report.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void bad(const char* why) {
    std::fprintf(stderr, "Fatal error> %s\n", why);
    std::exit(17);
}

void print_date_text(const char* before) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[128];
    // The program never calls setlocale, so strftime speaks the C locale.
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Z %Y", &local) == 0) {
        std::printf("%sunknown\n", before);
        return;
    }
    std::printf("%s%s\n", before, text);
}
