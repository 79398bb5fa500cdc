// SPDX-License-Identifier: MIT
#include "logtool/commands/read_inputs.h"

#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

// The status after writing the last of standard output.
int flushed(int status) {
    // ferror also catches an error left by an earlier write, not only by this flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        say("cannot write standard output: %s", std::strerror(errno));
        return exit_status::output_failed;
    }
    return status;
}

} // namespace

std::vector<std::string> inputs_of(const std::vector<std::string>& operands) {
    return operands.empty() ? std::vector<std::string>{"-"} : operands;
}

int stream_records(const std::vector<std::string>& inputs, bool raw_temperature, std::string head,
                   const std::function<void(std::string& out, const LogEntry& entry)>& append) {
    // Output goes out in chunks of at least 1 << 20 = 1048576 bytes: a chunk is written as soon as
    // a record takes it over the mark.
    constexpr std::size_t flush_at = 1 << 20;
    const bool has_head = !head.empty();
    std::string out = std::move(head);
    out.reserve(flush_at + 256);
    bool written = true;
    const auto summaries = read_logs(inputs, raw_temperature, [&](const LogEntry& entry) {
        append(out, entry);
        if (out.size() >= flush_at) {
            // write_out comes first in the &&, so each chunk is still attempted after a failed
            // one, while written remembers any failure.
            written = write_out(out) && written;
            out.clear();
        }
    });
    // An input that cannot be read ends the command with unreadable; chunks already written stay
    // written and what is left in out is dropped.
    if (!summaries) {
        return exit_status::unreadable;
    }
    written = write_out(out) && written;
    // Only a caller with a head, such as csv, gets this message; influx and json pass none.
    if (has_head && records_in(*summaries) == 0) {
        say("%s: no records, only the header written", inputs_name(*summaries).c_str());
    }
    return finish_output(written, status_after(*summaries));
}

long records_in(const std::vector<InputSummary>& inputs) {
    // Starting from 0L makes the sum long.
    return std::accumulate(inputs.begin(), inputs.end(), 0L,
                           [](long sum, const InputSummary& input) { return sum + input.records; });
}

std::string inputs_name(const std::vector<InputSummary>& inputs) {
    return inputs.size() == 1 ? inputs.front().name : "the inputs";
}

int status_after(const std::vector<InputSummary>& inputs) {
    int status = exit_status::clean;
    for (const InputSummary& input : inputs) {
        if (input.skipped > 0) {
            say("%s: %ld of %ld lines skipped", input.name.c_str(), input.skipped, input.lines);
            status = std::max(status, exit_status::lines_skipped);
        }
        // A broken input sets unreadable (2) and nothing later lowers it: a clean input keeps
        // status, and a skip takes the max of 2 and 1.
        status = input.broken ? exit_status::unreadable : status;
    }
    return status;
}

bool write_out(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int finish_output(bool written, int status) {
    const int after = flushed(status);
    // When written is false the result is output_failed whatever the first flush found.
    return written ? after : flushed(exit_status::output_failed);
}
