// SPDX-License-Identifier: MIT
#include "logtool/commands/json.h"

#include "logtool/commands/read_inputs.h"
#include "logtool/formats/record_json.h"

#include <nlohmann/json.hpp>

namespace {

// Each record becomes one line: dump() with no indent writes the object without line breaks, and
// the newline ends it.
void append_json(std::string& out, const LogEntry& record) {
    out += record_json(record, record.host).dump();
    out += '\n';
}

} // namespace

Outcome json_command(const JsonOptions& options) {
    return stream_records(inputs_of(options.operands), false, {}, append_json);
}
