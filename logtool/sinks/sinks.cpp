// SPDX-License-Identifier: MIT
#include "logtool/sinks/sinks.h"

#include "logtool/sinks/influxdb_sink.h"
#include "logtool/sinks/mqtt_sink.h"
#include "logtool/sinks/prom_sink.h"

#include <algorithm>
#include <array>

namespace {

struct SinkKind {
    std::string_view kind;
    SinkMaker make; // cppcheck-suppress unusedStructMember ; used through find
};

constexpr std::array kinds{
    SinkKind{"influxdb", make_influxdb_sink},
    SinkKind{"prometheus", make_prometheus_sink},
    SinkKind{"mqtt", make_mqtt_sink},
};

} // namespace

SinkMaker sink_maker(std::string_view kind) {
    const auto* const found = std::ranges::find(kinds, kind, &SinkKind::kind);
    return found == kinds.end() ? nullptr : found->make;
}

std::string sink_kinds() {
    std::string names;
    for (const SinkKind& kind : kinds) {
        names += (names.empty() ? "" : ", ") + std::string(kind.kind);
    }
    return names;
}
