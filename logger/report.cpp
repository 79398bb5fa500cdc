#include "logger.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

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

int parse_interval(const char* arg) {
    const char* p = arg;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Saturate rather than overflow: a huge interval stays huge.
        if (value < INT_MAX) {
            value = value * 10 + (*p - '0');
        }
    }
    if (negative || value <= 0) {
        return 1;
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}
