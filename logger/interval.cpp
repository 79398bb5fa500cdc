// SPDX-License-Identifier: MIT
#include "logger/interval.h"

#include <climits>

int parse_interval(const char* arg) {
    const char* p = arg;
    // Skips the same leading whitespace that isspace does in the C locale: space and '\t' through
    // '\r'.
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
    // A minus sign, no digits at all, or zero gives 1. For example, "-5", "abc" and "0" each give
    // 1.
    if (negative || value <= 0) {
        return 1;
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}
