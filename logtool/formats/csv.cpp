// SPDX-License-Identifier: MIT
#include "logtool/formats/csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace {

constexpr std::int64_t seconds_per_hour = 3600;

// Expects 0 through 99: 7 gives "07".
char* two_digits(char* at, std::int64_t value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// Example: 235 gives "23.5", -5 gives "-0.5".
char* tenths_text(char* at, int tenths) {
    if (tenths < 0) {
        *at++ = '-';
        tenths = -tenths;
    }
    at = std::to_chars(at, at + 8, tenths / 10).ptr;
    *at++ = '.';
    *at++ = static_cast<char>('0' + tenths % 10);
    return at;
}

} // namespace

std::string csv_header() {
    return "time,temperature_c,light,saturated\r\n";
}

void append_csv_row(std::string& out, const Record& record, const Instant& time, CsvHour& hour) {
    const std::int64_t local = time.utc + time.utc_offset;
    const std::int64_t hour_start = hour.local_hour * seconds_per_hour;
    // The cached hour text is rebuilt when unset, when the time leaves that hour, or when the
    // offset changes.
    if (!hour.valid || local < hour_start || local - hour_start >= seconds_per_hour ||
        hour.utc_offset != time.utc_offset) {
        // Floor division, also for times before 1970: local -1 gives (-1 - 3599) / 3600 = -1.
        const std::int64_t local_hour =
            (local - (local % seconds_per_hour + seconds_per_hour) % seconds_per_hour) /
            seconds_per_hour;
        const std::string text =
            iso8601({local_hour * seconds_per_hour - time.utc_offset, time.utc_offset});
        // The text is cut after its first ':', leaving "2013-12-14T09:".
        const std::size_t minutes = text.find(':') + 1;
        hour = {local_hour, time.utc_offset, true, text.substr(0, minutes),
                utc_offset_text(time.utc_offset)};
    }
    // Built in place: a row costs no allocation and few copies.
    std::array<char, 80> row{};
    char* at = std::copy(hour.date_and_hour.begin(), hour.date_and_hour.end(), row.data());
    // Ranges 0 through 3599: 307 gives "05:07".
    const std::int64_t second_of_hour = local - hour.local_hour * seconds_per_hour;
    at = two_digits(at, second_of_hour / 60);
    *at++ = ':';
    at = two_digits(at, second_of_hour % 60);
    at = std::copy(hour.offset.begin(), hour.offset.end(), at);
    *at++ = ',';
    at = tenths_text(at, record.temperature_tenths);
    *at++ = ',';
    // A light of -1 leaves the field empty between its commas.
    if (record.light >= 0) {
        at = std::to_chars(at, at + 12, record.light).ptr;
    }
    const std::string_view flag = record.saturated ? ",true\r\n" : ",false\r\n";
    at = std::copy(flag.begin(), flag.end(), at);
    out.append(row.data(), static_cast<std::size_t>(at - row.data()));
}

std::string csv_row(const Record& record, const Instant& time) {
    std::string row;
    // A fresh CsvHour each call, so nothing is shared between rows.
    CsvHour hour;
    append_csv_row(row, record, time, hour);
    return row;
}
