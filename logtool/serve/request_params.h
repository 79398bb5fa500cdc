// SPDX-License-Identifier: MIT
// The parameters of a request of the API, checked: times as ISO 8601 or
// milliseconds, the number of points, no other name and none twice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A parameter as the request gave it; "?from" alone has no value.
using Parameter = std::pair<std::string, std::optional<std::string>>;

// Milliseconds since 1970 UTC of "2026-03-29T01:30:00Z",
// "2026-03-29T03:30:00+02:00" (seconds and a fraction optional, a space for
// the T), of a bare local "2026-03-29T03:30" or "2026-03-29" in the zone of
// the environment, or of whole milliseconds "1774747800000". Years 1 to 9999.
std::optional<std::int64_t> time_ms(std::string_view text);

struct RangeRequest {
    std::optional<std::int64_t> from_ms;
    std::optional<std::int64_t> to_ms;
    int points;
};

// The range of /api/series (with_points) or /api/summary; nothing, with
// the message of the answer 400 in problem, for a parameter that is wrong,
// unknown or given twice, or a from after to.
std::optional<RangeRequest> range_request(std::span<const Parameter> parameters, bool with_points,
                                          std::string& problem);
