/*
 * Formats records as CSV text. append_csv_row appends one row to a growing buffer and keeps the
 * text of the current local hour and its offset in a CsvHour that the caller holds. Consecutive
 * rows in the same hour then only format minutes and seconds. csv_row uses a fresh CsvHour, so it
 * formats the hour every time.
 */
#include "logtool/csv.h"

#include "logtool/number_text.h"

namespace {

constexpr std::int64_t seconds_per_hour = 3600;

void append_two_digits(std::string& out, std::int64_t value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

std::string csv_header() {
    return "time,temperature_c,light,saturated\r\n";
}

void append_csv_row(std::string& out, const Record& record, const Instant& time, CsvHour& hour) {
    const std::int64_t local = time.utc + time.utc_offset;
    // Floor division to the local hour, which also holds before the epoch: local -100 gives (-100
    // - 3500) / 3600 = -1, not 0.
    const std::int64_t local_hour = (local - (local % seconds_per_hour + seconds_per_hour) %
                                                 seconds_per_hour) /
                                    seconds_per_hour;
    if (!hour.valid || hour.local_hour != local_hour || hour.utc_offset != time.utc_offset) {
        const std::string text = iso8601({local_hour * seconds_per_hour - time.utc_offset,
                                          time.utc_offset});
        const std::size_t minutes = text.find(':') + 1;
        hour = {local_hour, time.utc_offset, true, text.substr(0, minutes),
                utc_offset_text(time.utc_offset)};
    }
    const std::int64_t second_of_hour = local - local_hour * seconds_per_hour;
    out += hour.date_and_hour;
    append_two_digits(out, second_of_hour / 60);
    out += ':';
    append_two_digits(out, second_of_hour % 60);
    out += hour.offset;
    out += ',';
    append_tenths(out, record.temperature_tenths);
    out += ',';
    // A negative light leaves the field empty.
    if (record.light >= 0) {
        append_number(out, record.light);
    }
    out += record.saturated ? ",true\r\n" : ",false\r\n";
}

std::string csv_row(const Record& record, const Instant& time) {
    std::string row;
    CsvHour hour;
    append_csv_row(row, record, time, hour);
    return row;
}
