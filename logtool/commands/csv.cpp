// SPDX-License-Identifier: MIT
#include "logtool/commands/csv.h"

#include "logtool/formats/csv.h"

Outcome csv_command(const CsvOptions& options) {
    // One CsvHour lasts across every row of every input, so append_csv_row can carry it from row
    // to row.
    CsvHour hour;
    return stream_records(inputs_of(options.operands), options.raw_temperature, csv_header(),
                          [&hour](std::string& out, const LogEntry& entry) {
                              append_csv_row(out, entry.record, entry.time, hour);
                          });
}
