// SPDX-License-Identifier: MIT
// make-sample-log: writes a made-up log as the logger would, for the tests,
// the benchmarks and the sample chart; see usage below.
#include "logtool/sample/sample_weather.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Printed to stderr on misuse and to stdout with the help.
constexpr const char* usage =
    "usage: make-sample-log [--seed N] [--from YYYY-MM-DD] [DAYS [INTERVAL]]\n";

constexpr const char* help =
    "Writes to standard output a log such as picdem-logger would write, from\n"
    "midnight local time (TZ) of --from (2026-03-27) for DAYS days (3), a record\n"
    "every INTERVAL seconds (60). The weather is made up at about 52.5 degrees\n"
    "north: seasons from below zero in winter to warm summers, spells of warmer\n"
    "and colder days, clear and cloudy skies, and daylight that follows the sun.\n"
    "The second day is sunny (in spring the light sensor saturates), the board\n"
    "stops answering on the second afternoon for 90 minutes, the logger is\n"
    "stopped for three and a half hours on the third evening, and every few\n"
    "weeks after that one or the other happens again. The same --seed (1) gives\n"
    "the same log on every machine.\n";

constexpr std::int64_t minute_ms = 60000;
constexpr std::int64_t hour_ms = 60 * minute_ms;
constexpr std::int64_t day_ms = 24 * hour_ms;
constexpr std::int64_t cycle_ms = 4;           // two exchanges with the board
constexpr std::int64_t failed_cycle_ms = 7000; // a 2 s time-out, then 5 s
// Added after five failed cycles in a row, before the "closed for retry" lines.
constexpr std::int64_t reconnection_ms = 10000;

// A time without records, from the log's start: the board does not answer,
// or the logger does not run.
struct Pause {
    // Milliseconds since the log's start, like to.
    std::int64_t from;
    std::int64_t to;
    // True when the board does not answer; false when the logger does not run.
    bool board;
};

// Two fixed pauses come first, then random ones. The first starts 24 ± 20 days in and the rest
// every 40 ± 20 days. Board pauses last 0.1 to 2.1 hours and stops 1 to 30 hours. Because starts
// grow by at least 20 days, the list stays ordered by from, and main relies on that.
std::vector<Pause> pauses(int days, Noise& noise) {
    const std::int64_t board_from = day_ms + 13 * hour_ms + 40 * minute_ms;
    const std::int64_t stopped_from = 2 * day_ms + 19 * hour_ms;
    std::vector<Pause> made = {{board_from, board_from + 90 * minute_ms, true},
                               {stopped_from, stopped_from + 210 * minute_ms, false}};
    const auto some = [&noise](double mean, double spread) {
        return static_cast<std::int64_t>((mean + spread * noise.next()) * hour_ms);
    };
    for (std::int64_t from = some(24 * 24, 20 * 24); from < days * day_ms;
         from += some(40 * 24, 20 * 24)) {
        const bool board = noise.next() > 0;
        made.push_back({from, from + (board ? some(1.1, 1) : some(15.5, 14.5)), board});
    }
    return made;
}

// Uses the TZ setting through POSIX localtime_r. Milliseconds are cut to whole seconds.
std::tm local(std::int64_t ms) {
    const std::time_t t = ms / 1000;
    std::tm broken_down{};
    localtime_r(&t, &broken_down);
    return broken_down;
}

void print_date_text(std::int64_t ms) {
    const std::tm now = local(ms);
    std::array<char, 64> text{};
    // %e pads a one-digit day with a space.
    std::strftime(text.data(), text.size(), "%a %b %e %H:%M:%S %Z %Y", &now);
    std::printf("%s\n", text.data());
}

// The device is printed with three digits, 5 as "005". The line goes on with the date that
// print_date_text ends.
void print_start_up(std::int64_t ms, int device) {
    std::printf("# HOSTNAME: sample-host\n"
                "# Locating Microchip(tm) PICDEM(tm) FS USB Demo Board (vendor 0x04d8/product "
                "0x000c)\n"
                "# Found USB PICDEM FS USB Demo Board as device '%03d' on USB bus 001 -  "
                "Communication established. :",
                device);
    print_date_text(ms);
}

// The sensor counts sixteenths of a degree in 13 bits, two's complement; the
// logger reads the count unsigned, so below zero comes out 512 degrees up,
// and cuts it down to tenths.
int logged_tenths(double celsius) {
    // The value is clamped to the sensor's range. -1.0 °C gives count -16, then 8176, then 5110
    // tenths, written "511,0". 20.3 °C gives 324.8, floored to 324, then 202, written "20,2".
    auto count = static_cast<int>(std::floor(std::clamp(celsius, -55.0, 125.0) * 16));
    count = count < 0 ? count + 8192 : count;
    return count * 625 / 1000;
}

void print_record(std::int64_t ms, const SampleWeather& weather, Noise& noise) {
    const std::tm now = local(ms);
    const int tenths = logged_tenths(weather.celsius(ms / 1000, noise));
    const int raw = weather.light(ms / 1000, noise);
    // Now and then the board reports a range byte with no factor.
    const bool unknown_range = noise.next() > 0.9995;
    // Day, month and hour are unpadded; minute and second have two digits. Tenths are written as
    // degrees,digit. Raw counts above 31999 are flagged "err".
    std::printf("%i.%i.%i;%i:%2.2i:%2.2i;%d,%d;\u00b0C;%d;%s;\n", now.tm_mday, now.tm_mon + 1,
                now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec, tenths / 10, tenths % 10,
                unknown_range ? -1 : raw, raw > 31999 ? "err" : "ok");
}

[[noreturn]] void misused() {
    std::fputs(usage, stderr);
    // Exits with status 2.
    std::exit(2);
}

// Rejects empty text, trailing characters, zero, negatives and anything above most, so "--seed 0"
// is misuse.
long number(const char* text, long most) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value <= 0 || value > most) {
        misused();
    }
    return value;
}

struct Settings {
    long seed = 1;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies.
    std::tm from{0, 0, 0, 27, 2, 2026 - 1900, 0, 0, -1, 0, nullptr};
    long days = 3;
    long interval = 60;
};

// An option without its value falls through to the '-' check and is misuse, as is a third
// positional argument.
Settings settings_of(int argc, char** argv) {
    Settings settings;
    std::vector<const char*> numbers;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf("%s\n%s", usage, help);
            std::exit(0);
        } else if (std::strcmp(arg, "--seed") == 0 && i + 1 < argc) {
            settings.seed = number(argv[++i], 0xFFFFFFFFL);
        } else if (std::strcmp(arg, "--from") == 0 && i + 1 < argc) {
            const std::string date = argv[++i];
            // Only the shape is checked here; each part is then limited by number.
            if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
                misused();
            }
            const long year = number(date.substr(0, 4).c_str(), 9999);
            const long month = number(date.substr(5, 2).c_str(), 12);
            const long day = number(date.substr(8, 2).c_str(), 31);
            settings.from = {0,
                             0,
                             0,
                             static_cast<int>(day),
                             static_cast<int>(month) - 1,
                             static_cast<int>(year) - 1900,
                             0,
                             0,
                             -1,
                             0,
                             nullptr};
        } else if (arg[0] == '-' || numbers.size() == 2) {
            misused();
        } else {
            numbers.push_back(arg);
        }
    }
    settings.days = numbers.empty() ? settings.days : number(numbers[0], 1000);
    settings.interval = numbers.size() < 2 ? settings.interval : number(numbers[1], 1000);
    return settings;
}

} // namespace

// Noise is drawn by the weather first, then by the pauses, then by each record. This fixed order
// is what makes the same seed give the same log.
int main(int argc, char** argv) {
    Settings settings = settings_of(argc, argv);
    Noise noise(static_cast<std::uint32_t>(settings.seed));
    // mktime reads the date as local midnight.
    const std::int64_t start = std::int64_t{std::mktime(&settings.from)} * 1000;
    const std::int64_t end = start + settings.days * day_ms;
    const SampleWeather weather(start / 1000, static_cast<int>(settings.days), noise);
    const std::vector<Pause> planned = pauses(static_cast<int>(settings.days), noise);

    int device = 5;
    int failed_cycles = 0;
    auto pause = planned.begin();
    print_start_up(start, device);
    for (std::int64_t now = start; now < end;) {
        const std::int64_t since_start = now - start;
        // Skips the pauses that have already ended, so only the current or next one is checked.
        while (pause != planned.end() && since_start >= pause->to) {
            ++pause;
        }
        // A stopped logger leaves no record: time jumps to the pause's end, and a start-up follows
        // with the next device number.
        if (pause != planned.end() && since_start >= pause->from && !pause->board) {
            now = start + pause->to;
            print_start_up(now, ++device);
        } else if (pause != planned.end() && since_start >= pause->from) {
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
            print_record(now, weather, noise);
            // Each record adds 4 ms to the interval. At 60 s, records drift one second after 250
            // records.
            now += settings.interval * 1000 + cycle_ms;
        }
    }
    return 0;
}
