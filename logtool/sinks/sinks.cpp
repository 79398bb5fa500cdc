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
    SinkMaker make;            // cppcheck-suppress unusedStructMember ; used through find
    std::string_view settings; // for the help, defaults in brackets
};

constexpr std::array kinds{
    SinkKind{"influxdb", make_influxdb_sink,
             "url (http://127.0.0.1:8086), database (required), user, password,\n"
             "token, ca-file, batch (5000), batch-time (500ms), timeout (10s)"},
    SinkKind{"prometheus", make_prometheus_sink,
             "file (required: a *.prom file in node_exporter's textfile folder)"},
    SinkKind{"mqtt", make_mqtt_sink,
             "host (localhost), port (1883; 8883 with ca-file), ca-file, user,\n"
             "password, client-id (picdem-log-HOST)"},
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

std::string sink_help() {
    std::string help;
    for (const SinkKind& kind : kinds) {
        std::string settings(kind.settings);
        for (std::size_t at = settings.find('\n'); at != std::string::npos;
             at = settings.find('\n', at + 1)) {
            settings.insert(at + 1, 14, ' ');
        }
        help += "  " + std::string(kind.kind) + std::string(12 - kind.kind.size(), ' ') + settings +
                "\n";
    }
    return help;
}
