// SPDX-License-Identifier: MIT
#include "logtool/commands/summary.h"

#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"
#include "logtool/summary/summary.h"

Outcome summary_command(const SummaryOptions& options) {
    Summary summary;
    const auto inputs =
        read_logs(inputs_of(options.operands), options.raw_temperature,
                  [&summary](const LogEntry& entry) { add_to_summary(summary, entry); });
    if (!inputs) {
        return exit_status::unreadable;
    }
    // The whole summary is built before anything is written, so this message comes ahead of the
    // output, which then goes out in one write.
    if (records_in(*inputs) == 0) {
        say("%s: no records, only the header written", inputs_name(*inputs).c_str());
    }
    // --csv wins over --wide, which only the table reads.
    const bool written =
        write_out(options.csv ? summary_csv(summary) : summary_table(summary, options.wide));
    return finish_output(written, status_after(*inputs));
}
