// SPDX-License-Identifier: MIT
#include "logtool/sample/sample_weather.h"

#include "logtool/time/calendar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

const double pi = std::acos(-1.0);
constexpr double latitude = 52.5;
constexpr double longitude = 13.4;
constexpr auto day_seconds = static_cast<double>(seconds_per_day);
constexpr double days_per_year = 365.2425;

double radians(double degrees) {
    return degrees * pi / 180;
}

// Days since 1 January, near enough for the seasons.
double day_of_year(std::int64_t utc) {
    return std::fmod(static_cast<double>(utc) / day_seconds, days_per_year);
}

// Hours since the sun's midnight here.
double solar_hour(std::int64_t utc) {
    return std::fmod(static_cast<double>(utc) / 3600 + longitude / 15, 24);
}

double sun_height(std::int64_t utc) {
    const double declination = radians(23.44) * std::sin(2 * pi * (day_of_year(utc) - 81) / 365);
    const double hour_angle = radians(15 * (solar_hour(utc) - 12));
    return std::sin(radians(latitude)) * std::sin(declination) +
           std::cos(radians(latitude)) * std::cos(declination) * std::cos(hour_angle);
}

// 0 in midwinter, 1 in midsummer.
double summer(std::int64_t utc) {
    return 0.5 - 0.5 * std::cos(2 * pi * (day_of_year(utc) - 15) / days_per_year);
}

// The first days as the sample chart shows them: the second one sunny.
constexpr std::array<double, 4> first_skies = {0.45, 1.0, 0.6, 0.25};

} // namespace

double Noise::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ / 2147483648.0 - 1.0;
}

SampleWeather::SampleWeather(std::int64_t start_utc, int days, Noise& noise) : start_(start_utc) {
    double anomaly = 0;
    for (int d = 0; d <= days; ++d) {
        const std::int64_t noon = start_utc + static_cast<std::int64_t>(d * day_seconds);
        // Clear days come more often in summer.
        const bool clear = (noise.next() + 1) / 2 < 0.3 + 0.3 * summer(noon);
        const double sky = clear ? 0.85 + 0.15 * noise.next() : 0.35 + 0.25 * noise.next();
        // Spells: each day keeps most of the day before's departure.
        anomaly = 0.8 * anomaly + 1.8 * noise.next();
        days_.push_back({std::cmp_less(d, first_skies.size())
                             ? first_skies.at(static_cast<std::size_t>(d))
                             : sky,
                         std::cmp_less(d, first_skies.size()) ? 0 : anomaly});
    }
}

const SampleWeather::Day& SampleWeather::day_of(std::int64_t utc) const {
    const auto index =
        static_cast<std::size_t>(std::max<std::int64_t>(utc - start_, 0) / seconds_per_day);
    return days_.at(std::min(index, days_.size() - 1));
}

double SampleWeather::celsius(std::int64_t utc, Noise& noise) const {
    const double season = -1 + 20.5 * summer(utc);
    // The weather goes smoothly from one day's to the next.
    const double days = static_cast<double>(utc - start_) / day_seconds;
    const auto index = std::min(static_cast<std::size_t>(std::max(days, 0.0)), days_.size() - 2);
    const double share = std::clamp(days - static_cast<double>(index), 0.0, 1.0);
    const auto between = [&](double Day::*field) {
        return days_[index].*field + share * (days_[index + 1].*field - days_[index].*field);
    };
    // Warmest in mid-afternoon; a clear day swings further than a cloudy one.
    const double swing = 2 + 7 * between(&Day::clearness) * (0.4 + 0.6 * summer(utc));
    const double daily = swing / 2 * std::cos(2 * pi * (solar_hour(utc) - 14.5) / 24);
    return season + between(&Day::anomaly) + daily + 0.15 * noise.next();
}

int SampleWeather::light(std::int64_t utc, Noise& noise) const {
    // Brightest in a clear summer's noon, when the sensor saturates for hours.
    constexpr double clear_noon = 70000;
    const double sky = 0.25 + 0.75 * day_of(utc).clearness;
    const double sun = std::pow(std::max(sun_height(utc), 0.0), 1.3);
    const double light = clear_noon * sky * sun * (1 + 0.05 * noise.next()) + 3 + 2 * noise.next();
    return static_cast<int>(std::clamp(light, 0.0, 65535.0));
}
