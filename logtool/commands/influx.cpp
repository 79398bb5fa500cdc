// SPDX-License-Identifier: MIT
#include "logtool/commands/influx.h"

#include "logtool/commands/read_inputs.h"
#include "logtool/formats/line_protocol.h"

Outcome influx_command(const InfluxOptions& options) {
    // raw_temperature is false and there is no head, so an input without records writes nothing
    // and says nothing.
    return stream_records(inputs_of(options.operands), false, {}, append_point);
}
