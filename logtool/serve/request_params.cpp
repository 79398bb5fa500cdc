// SPDX-License-Identifier: MIT
#include "logtool/serve/request_params.h"

#include "logtool/common/excerpt.h"
#include "logtool/serve/series.h"
#include "logtool/time/local_time.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z.
constexpr std::int64_t earliest_ms = -62135596800000;
// Every result of time_ms lies between these two bounds: whole_ms checks them directly and iso_ms
// checks them again after applying the zone, so no result falls outside the years 1 to 9999.
constexpr std::int64_t latest_ms = 253402300799999;

// Reads exactly count digits at the front of text.
std::optional<int> digits(std::string_view& text, std::size_t count) {
    // The all_of check comes first, so from_chars only ever sees exactly count plain digits, with
    // no sign. On failure text is left as it was, so the caller's later reads also fail and one
    // check at the end catches them all.
    if (text.size() < count || !std::all_of(text.begin(), text.begin() + count,
                                            [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the end goes with it
    std::from_chars(text.data(), text.data() + count, value);
    // Only a successful read moves past the digits. For example, "2026-03" with count 4 gives 2026
    // and leaves "-03".
    text.remove_prefix(count);
    return value;
}

// The character is consumed only when it is there. Callers use the result for separators that must
// be there and ignore it for optional ones.
bool take(std::string_view& text, char c) {
    if (text.starts_with(c)) {
        text.remove_prefix(1);
        return true;
    }
    return false;
}

std::optional<std::int64_t> whole_ms(std::string_view text) {
    std::int64_t value = 0;
    // from_chars accepts a leading '-', so instants before 1970 are read too. A value too large
    // for int64 gives an error, and anything after the digits fails the end check, so "12x" gives
    // nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value < earliest_ms || value > latest_ms) {
        return std::nullopt;
    }
    return value;
}

// "Z", "+02:00", "+0200" or "+02"; a space stands for a "+" that the
// address did not encode.
std::optional<int> zone_offset(std::string_view text) {
    if (text == "Z") {
        return 0;
    }
    // An empty text gets '\0', which fails the sign check below.
    const char sign_char = text.empty() ? '\0' : text.front();
    if (sign_char != '+' && sign_char != '-' && sign_char != ' ') {
        return std::nullopt;
    }
    // A space counts as '+', because an unencoded '+' in the query arrives as a space.
    const int sign = sign_char == '-' ? -1 : 1;
    text.remove_prefix(1);
    const auto hours = digits(text, 2);
    // The colon is optional, so "+02:00" and "+0200" both parse. With "+02" the text is empty
    // here, and the minutes below default to 0.
    take(text, ':');
    const auto minutes = text.empty() ? std::optional(0) : digits(text, 2);
    // Anything left over, as in "+02:00x", is refused. For example, "-05:30" gives -(5*3600 +
    // 30*60) = -19800 seconds.
    if (!hours || !minutes || !text.empty() || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    return sign * (*hours * 3600 + *minutes * 60);
}

std::optional<std::int64_t> iso_ms(std::string_view text) {
    const auto year = digits(text, 4);
    const bool dashes = take(text, '-');
    const auto month = digits(text, 2);
    const bool dash = take(text, '-');
    const auto day = digits(text, 2);
    // Every piece is read before this single check. A failed read consumes nothing, so any earlier
    // gap makes every later read fail as well. Year 0 is refused.
    if (!year || !month || !day || !dashes || !dash || *year < 1) {
        return std::nullopt;
    }
    using namespace std::chrono;
    // year_month_day::ok refers to the calendar, so "2026-02-29" and "2026-04-31" are refused even
    // though each field is in range.
    if (!year_month_day{std::chrono::year{*year}, std::chrono::month(static_cast<unsigned>(*month)),
                        std::chrono::day(static_cast<unsigned>(*day))}
             .ok()) {
        return std::nullopt;
    }
    WallClock wall{*year, *month, *day, 0, 0, 0};
    int fraction_ms = 0;
    // Without a time part the wall clock stays at midnight, so a bare date means the start of that
    // local day.
    if (take(text, 'T') || take(text, 't') || take(text, ' ')) {
        const auto hour = digits(text, 2);
        const bool colon = take(text, ':');
        const auto minute = digits(text, 2);
        // The seconds are optional: "03:30" reads as 03:30:00.
        const auto second = take(text, ':') ? digits(text, 2) : std::optional(0);
        if (!hour || !colon || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
            return std::nullopt;
        }
        wall.hour = *hour;
        wall.minute = *minute;
        wall.second = *second;
        // The fraction takes up to nine digits and keeps only the first three. A tenth digit is
        // left over and then fails as a zone. ".5" gives 5, padded below to 500; ".123456" gives
        // 123.
        if (take(text, '.') || take(text, ',')) {
            std::size_t places = 0;
            for (; !text.empty() && text[0] >= '0' && text[0] <= '9' && places < 9; ++places) {
                fraction_ms = places < 3 ? fraction_ms * 10 + (text[0] - '0') : fraction_ms;
                text.remove_prefix(1);
            }
            if (places == 0) {
                return std::nullopt;
            }
            for (; places < 3; ++places) {
                fraction_ms *= 10;
            }
        }
    }
    std::int64_t utc = 0;
    // Nothing after the time means a local wall clock, which local_instant turns into UTC seconds.
    if (text.empty()) {
        utc = local_instant(wall, std::nullopt).utc;
    } else {
        const auto offset = zone_offset(text);
        if (!offset) {
            return std::nullopt;
        }
        // An explicit offset is subtracted: "2026-03-29T03:30:00+02:00" is 01:30 UTC.
        utc = wall_seconds(wall) - *offset;
    }
    // The bounds are checked again because an offset can push an edge date past them. For example,
    // "0001-01-01T00:00+01:00" lands before earliest_ms and is refused.
    const std::int64_t ms = utc * 1000 + fraction_ms;
    return ms >= earliest_ms && ms <= latest_ms ? std::optional(ms) : std::nullopt;
}

} // namespace

// A leading '-' or digits alone mean milliseconds, so "2026" is 2026 ms, not a year. An empty text
// goes to iso_ms, which refuses it.
std::optional<std::int64_t> time_ms(std::string_view text) {
    if (!text.empty() &&
        (text[0] == '-' || text.find_first_not_of("0123456789") == std::string_view::npos)) {
        return whole_ms(text);
    }
    return iso_ms(text);
}

std::optional<RangeRequest> range_request(std::span<const Parameter> parameters, bool with_points,
                                          std::string& problem) {
    // from and to stay unset unless given, and points defaults to 1200.
    RangeRequest request{std::nullopt, std::nullopt, 1200};
    std::vector<std::string_view> seen;
    for (const auto& [name, value] : parameters) {
        // "points" is an unknown name when with_points is false, so it is refused for a summary.
        const bool known = name == "from" || name == "to" || (with_points && name == "points");
        if (!known) {
            problem = "unknown parameter: " + quote_excerpt(name);
            return std::nullopt;
        }
        // seen holds views of the names in parameters, which outlive this loop.
        if (std::ranges::find(seen, name) != seen.end()) {
            problem = name + ": given twice";
            return std::nullopt;
        }
        seen.push_back(name);
        // A name with no value, as "?from", is checked as "" and refused below as not a time or
        // not a number.
        const std::string text = value.value_or("");
        if (name == "points") {
            int points = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), points);
            // The message spells out least_points and most_points as 2 and 5000, so it must change
            // with them.
            if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
                points < least_points || points > most_points) {
                problem = "points: not a whole number from 2 to 5000: " + quote_excerpt(text);
                return std::nullopt;
            }
            request.points = points;
            continue;
        }
        const auto ms = time_ms(text);
        if (!ms) {
            problem = name + ": not a time: " + quote_excerpt(text);
            return std::nullopt;
        }
        (name == "from" ? request.from_ms : request.to_ms) = ms;
    }
    // Equal from and to are allowed; only a reversed range is refused.
    if (request.from_ms && request.to_ms && *request.from_ms > *request.to_ms) {
        problem = "from: later than to";
        return std::nullopt;
    }
    return request;
}
