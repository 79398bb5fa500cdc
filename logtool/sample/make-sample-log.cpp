// SPDX-License-Identifier: MIT
// make-sample-log [DAYS [INTERVAL]]: writes to standard output a log such as
// the logger would write from 27 March 2026, 0:00 local time, for DAYS days
// (3) with a sampling interval of INTERVAL seconds (60). The weather is made
// up but the same on every run; the second day is sunny enough to saturate
// the light sensor, the board stops answering on the second afternoon for
// 40 minutes, and the logger is stopped for three and a half hours on the
// third evening.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr std::int64_t minute_ms = 60000;
constexpr std::int64_t hour_ms = 60 * minute_ms;
constexpr std::int64_t day_ms = 24 * hour_ms;
constexpr std::int64_t cycle_ms = 4;           // two exchanges with the board
constexpr std::int64_t failed_cycle_ms = 7000; // a 2 s time-out, then 5 s
constexpr std::int64_t reconnection_ms = 10000;

constexpr std::int64_t outage_from = day_ms + 13 * hour_ms + 40 * minute_ms;
constexpr std::int64_t outage_to = outage_from + 90 * minute_ms;
constexpr std::int64_t stopped_from = 2 * day_ms + 19 * hour_ms;
constexpr std::int64_t stopped_to = stopped_from + 3 * hour_ms + 30 * minute_ms;

// The brightest light of each day, in the board's scaled units.
constexpr std::array<double, 4> daily_peak = {18000, 52000, 26000, 9000};

std::uint32_t noise_state = 2463534242U;

// Uniform in [-1, 1), the same sequence on every machine.
double noise() {
    noise_state ^= noise_state << 13;
    noise_state ^= noise_state >> 17;
    noise_state ^= noise_state << 5;
    return noise_state / 2147483648.0 - 1.0;
}

std::tm local(std::int64_t ms) {
    const std::time_t t = ms / 1000;
    std::tm broken_down{};
    localtime_r(&t, &broken_down);
    return broken_down;
}

void print_date_text(std::int64_t ms) {
    const std::tm now = local(ms);
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), "%a %b %e %H:%M:%S %Z %Y", &now);
    std::printf("%s\n", text.data());
}

void print_start_up(std::int64_t ms, int device) {
    std::printf("# HOSTNAME: sample-host\n"
                "# Locating Microchip(tm) PICDEM(tm) FS USB Demo Board (vendor 0x04d8/product "
                "0x000c)\n"
                "# Found USB PICDEM FS USB Demo Board as device '%03d' on USB bus 001 -  "
                "Communication established. :",
                device);
    print_date_text(ms);
}

void print_record(std::int64_t ms, double days) {
    const std::tm now = local(ms);
    const double hour = now.tm_hour + now.tm_min / 60.0 + now.tm_sec / 3600.0;
    const double pi = std::acos(-1.0);
    const double celsius =
        21.0 + days * 0.4 + 2.5 * std::sin(2 * pi * (hour - 9) / 24) + 0.15 * noise();
    // As the sensor counts: sixteenths of a degree, shown in tenths.
    const int tenths = static_cast<int>(celsius * 16) * 625 / 1000;
    const double daylight = hour > 6 && hour < 20 ? std::sin(pi * (hour - 6) / 14) : 0;
    const double peak = daily_peak[static_cast<std::size_t>(days) % daily_peak.size()];
    const int raw =
        std::min(65535, static_cast<int>(peak * std::pow(daylight, 1.5) * (1 + 0.05 * noise()) + 3 +
                                         2 * noise()));
    // Now and then the board reports a range byte with no factor.
    const bool unknown_range = noise() > 0.9995;
    std::printf("%i.%i.%i;%i:%2.2i:%2.2i;%d,%d;\u00b0C;%d;%s;\n", now.tm_mday, now.tm_mon + 1,
                now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec, tenths / 10, tenths % 10,
                unknown_range ? -1 : raw, raw > 31999 ? "err" : "ok");
}

int positive_argument(int argc, char** argv, int index, int fallback) {
    if (argc <= index) {
        return fallback;
    }
    char* end = nullptr;
    const long value = std::strtol(argv[index], &end, 10);
    if (*end != '\0' || value <= 0 || value > 1000) {
        std::fprintf(stderr, "usage: make-sample-log [DAYS [INTERVAL]]\n");
        std::exit(2);
    }
    return static_cast<int>(value);
}

} // namespace

int main(int argc, char** argv) {
    const int days = positive_argument(argc, argv, 1, 3);
    const std::int64_t interval_ms = positive_argument(argc, argv, 2, 60) * std::int64_t{1000};
    std::tm start_of_log{};
    start_of_log.tm_year = 2026 - 1900;
    start_of_log.tm_mon = 2;
    start_of_log.tm_mday = 27;
    start_of_log.tm_isdst = -1;
    const std::int64_t start = std::int64_t{std::mktime(&start_of_log)} * 1000;
    const std::int64_t end = start + days * day_ms;

    int device = 5;
    int failed_cycles = 0;
    print_start_up(start, device);
    for (std::int64_t now = start; now < end;) {
        const std::int64_t since_start = now - start;
        if (since_start >= stopped_from && since_start < stopped_to) {
            now = start + stopped_to;
            print_start_up(now, ++device);
        } else if (since_start >= outage_from && since_start < outage_to) {
            now += failed_cycle_ms;
            if (++failed_cycles == 5) {
                failed_cycles = 0;
                now += reconnection_ms;
                std::printf("# ");
                print_date_text(now);
                std::printf("# closed for retry\n");
                print_start_up(now, device);
            }
        } else {
            failed_cycles = 0;
            print_record(now, static_cast<double>(since_start) / day_ms);
            now += interval_ms + cycle_ms;
        }
    }
    return 0;
}
