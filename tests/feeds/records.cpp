// SPDX-License-Identifier: MIT
#include "tests/feeds/records.h"

#include "tests/logtool/support.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <zlib.h>

std::string RecordMaker::next(int count) {
    struct Case {
        int logged_tenths;
        int tenths; // what it means
        std::int32_t light;
        bool saturated;
    };
    constexpr std::array<Case, 6> cases{{{235, 235, 1200, false},
                                         {5100, -20, 0, false},   // -2.0 degrees
                                         {2559, 2559, -1, false}, // unknown range
                                         {2560, -2560, 7864200, true},
                                         {0, 0, 7, false},
                                         {5119, -1, 65535, true}}};
    std::string lines;
    for (int i = 0; i < count; ++i) {
        // The case is chosen by how many points were made before, so the cycle of six goes on
        // across calls; point 7 takes case 1 with light 0 + 7 % 3 = 1.
        const Case& c = cases[expected_.size() % cases.size()];
        const auto light = c.light + static_cast<std::int32_t>(expected_.size() % 3);
        // A negative case light is logged as -1 and expected as no light at all.
        const std::int32_t logged_light = c.light < 0 ? -1 : light;
        lines += record_line(next_utc_, c.logged_tenths, logged_light, c.saturated) + "\n";
        // Temperatures are expected in degrees: -20 tenths becomes -2.0.
        expected_.push_back({next_utc_, c.tenths / 10.0,
                             c.light < 0 ? std::nullopt : std::optional<std::int64_t>(light),
                             c.saturated});
        next_utc_ += step_;
    }
    return lines;
}

void append_to(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The whole text must go out in one write; a short write counts as a failure.
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot append to " + path);
    }
    close(fd);
}

void compress(const std::string& from, const std::string& to) {
    const std::string text = read_file(from);
    gzFile file = gzopen(to.c_str(), "wb");
    // gzwrite reports the uncompressed bytes it took, so success means all of the text went in.
    if (file == nullptr || gzwrite(file, text.data(), static_cast<unsigned>(text.size())) !=
                               static_cast<int>(text.size())) {
        throw std::runtime_error("cannot compress " + from);
    }
    gzclose(file);
}

LogEntry feed_record(std::int64_t utc, int temperature_tenths, std::int32_t light, bool saturated,
                     std::int64_t n, const std::string& host) {
    LogEntry item{};
    item.kind = EntryKind::record;
    item.record.temperature_tenths = temperature_tenths;
    item.record.light = light;
    item.record.saturated = saturated;
    // The second value, 3600 seconds, is the zone one hour east of UTC.
    item.time = {utc, 3600};
    item.host = host;
    item.records_total = n;
    // Doubling n leaves the odd serial 2n + 1 free for the reconnection after it.
    item.serial = 2 * static_cast<std::uint64_t>(n);
    return item;
}

LogEntry feed_reconnection(const LogEntry& before, std::int64_t reconnections_total) {
    LogEntry item = before;
    item.kind = EntryKind::reconnection;
    item.reconnections_total = reconnections_total;
    item.serial = before.serial + 1;
    return item;
}

std::size_t held_count(std::span<const LogEntry> items, const OfferResult& result) {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [&result](const LogEntry& item) {
            // An item counts as held when its serial is at most held_through, so 0 holds none of
            // the records made with n of 1 or more.
            return item.serial <= result.held_through;
        }));
}
