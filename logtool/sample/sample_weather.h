// SPDX-License-Identifier: MIT
// The made-up weather of make-sample-log at about 52.5° N: seasons from
// below zero in winter to warm summers, spells of warmer or colder days,
// clear and cloudy days, and daylight that follows the sun's height through
// each day and the year. The same for the same seed on every machine.
#pragma once

#include <cstdint>
#include <vector>

// Uniform in [-1, 1), the same sequence for a seed on every machine.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed == 0 ? 2463534242U : seed) {}
    double next();

  private:
    std::uint32_t state_;
};

class SampleWeather {
  public:
    // For days from an instant on (seconds since 1970 UTC).
    SampleWeather(std::int64_t start_utc, int days, Noise& noise);

    // Degrees Celsius at an instant, with the sensor's jitter.
    [[nodiscard]] double celsius(std::int64_t utc, Noise& noise) const;

    // The light sensor's raw count at an instant, up to 65535.
    [[nodiscard]] int light(std::int64_t utc, Noise& noise) const;

  private:
    struct Day {
        double clearness; // 1 for a clear sky
        double anomaly;   // degrees above the season's usual
    };

    [[nodiscard]] const Day& day_of(std::int64_t utc) const;

    std::int64_t start_;
    std::vector<Day> days_;
};
