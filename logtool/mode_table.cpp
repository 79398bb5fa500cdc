// SPDX-License-Identifier: MIT
#include "logtool/mode_table.h"

#include "logtool/commands.h"
#include "logtool/modes.h"
#include "logtool/sinks/sinks.h"

#include <algorithm>
#include <array>

namespace {

// One Option object that csv, plot and summary all list, so the three help texts for it cannot
// drift apart.
constexpr Option raw_temperature{"raw-temperature", 0, Takes::nothing, "",
                                 "temperatures as logged, none below zero"};
// Each Mode's options span points into one of these namespace-scope arrays, so the arrays last as
// long as the table that views them.
constexpr std::array csv_options{raw_temperature};
constexpr std::array plot_options{
    Option{"output", 'o', Takes::value, "OUT", "the chart to write, ending in .png or .svg"},
    raw_temperature};
constexpr std::array summary_options{
    Option{"csv", 0, Takes::nothing, "", "CSV with CR LF line ends rather than aligned text"},
    Option{"wide", 0, Takes::nothing, "",
           "every column in the table, wider than 80 columns; the CSV\nhas them all anyway"},
    raw_temperature};
// The description strings hold '\n' where the help breaks the line, so one entry's text may run
// over several lines of the help.
constexpr std::array follow_options{
    Option{"config", 0, Takes::values, "FILE",
           "the settings from FILE; the service's is\n/etc/picdem-logger/follow.conf"},
    // The last one wins, as scripts that add one to a default rely on.
    Option{"state", 0, Takes::values, "FILE", "the state file (LOG.follow-state when not given)"},
    Option{"from-start", 0, Takes::nothing, "",
           "a sink new to the state file begins with the oldest\nrotated copy: the whole log "
           "is sent"},
    Option{"KIND.KEY=VALUE", 0, Takes::settings, "",
           "a setting of a sink, as in the file; a password or token\nonly in the file, or as "
           "KEY-file=PATH or KEY-env=NAME"},
};

// The only option of serve; the text after '\n' continues the same description on the next lines
// of the help.
constexpr std::array serve_options{
    Option{"listen", 0, Takes::value, "ADDRESS:PORT",
           "where to answer (127.0.0.1:8470); port 0 takes a free one.\nAn address other than "
           "a loopback one needs a reverse\nproxy with authentication in front: the page has "
           "no login"},
};

// Reached only through follow's more_help pointer, so the list of sinks and their settings is
// built from sink_help() each time that help is asked for.
std::string sinks_and_settings() {
    return "Sinks and their settings:\n" + sink_help();
}

// Built from sink_titles() during static initialisation, and defined before table because follow's
// summary string_view points into it; the string is never changed afterwards, so that view stays
// valid.
const std::string follow_summary = "forwards each new record to " + sink_titles();

// The table is const rather than constexpr because follow's summary views a string built at run
// time. Its order is the order that modes() hands out. reads_logs is true for the five modes that
// take FILE operands and false for follow and serve, which take a LOG. An empty {} gives influx
// and json an empty options span. Only follow has a more_help function.
const std::array table{
    Mode{"csv", "the records as CSV, a row each", "[--raw-temperature] [FILE]...\n",
         "Writes the records to standard output as CSV after RFC 4180, with CR LF\n"
         "line ends and the columns time (ISO 8601 with the UTC offset),\n"
         "temperature_c, light (empty where the range was unknown) and saturated.\n",
         true, csv_options,
         "everything that log rotation has kept, in time order:\n"
         "  picdem-log csv /var/log/picdem-logger/temp.log* > temp.csv\n",
         csv_command, nullptr},
    Mode{"plot", "a chart of temperature and light, PNG or SVG",
         "[--raw-temperature] -o OUT.png|OUT.svg [FILE]...\n",
         "Draws temperature and light over one time axis with gnuplot (gnuplot-nox)\n"
         "into a PNG image or SVG drawing of 1200 by 800 pixels, breaking the lines\n"
         "at reconnections and gaps and marking saturated readings. The chart\n"
         "replaces the file only once it is whole; none is written without records.\n",
         true, plot_options,
         "a year, in the zone that the logger ran in:\n"
         "  TZ=Europe/Berlin picdem-log plot /var/log/picdem-logger/temp.log* -o year.svg\n",
         plot_command, nullptr},
    Mode{"summary", "a row per day: records, temperatures, light, gaps",
         "[--raw-temperature] [--csv|--wide] [FILE]...\n",
         "Writes a row for each local day from the first record to the last: the\n"
         "records, the first and last time, the lowest, mean and highest temperature,\n"
         "the lowest and highest light, saturated readings, reconnections and the\n"
         "time without records.\n",
         true, summary_options,
         "the days as CSV:\n"
         "  picdem-log summary --csv /var/log/picdem-logger/temp.log* > days.csv\n",
         summary_command, nullptr},
    Mode{"influx",
         "the records as InfluxDB line protocol",
         "[FILE]...\n",
         "Writes each record as a point of InfluxDB's line protocol, with the tag\n"
         "host and the time in seconds, for influx -import or curl.\n",
         true,
         {},
         "into a local InfluxDB 1.x:\n"
         "  picdem-log influx temp.log |\n"
         "      curl --data-binary @- 'http://127.0.0.1:8086/write?db=picdem&precision=s'\n",
         influx_command,
         nullptr},
    Mode{"json",
         "the records as JSON, an object a line",
         "[FILE]...\n",
         "Writes one JSON object a line for each record, with host, time,\n"
         "temperature_c, light and saturated.\n",
         true,
         {},
         "the temperatures alone:\n"
         "  picdem-log json temp.log | jq .temperature_c\n",
         json_command,
         nullptr},
    Mode{"follow", follow_summary,
         "[--config FILE] [--state FILE] [--from-start]\n[--KIND.KEY=VALUE]... [LOG]\n",
         "Forwards every record of LOG to each sink as the logger writes it, across\n"
         "its rotations and the logger's reconnections, until SIGTERM, SIGINT or\n"
         "SIGHUP. The log is the buffer: the state file keeps the last record that\n"
         "each sink holds, and a sink that is away gets the rest once it is back.\n",
         false, follow_options,
         "backfill a month into a local InfluxDB, then follow:\n"
         "  picdem-log follow --from-start --influxdb.database=picdem \\\n"
         "      /var/log/picdem-logger/temp.log\n",
         follow_command, sinks_and_settings},
    Mode{"serve", "a page in the browser: the latest record, a zoomable chart, the days",
         "[--listen ADDRESS:PORT] LOG [LOG.1 LOG.2.gz ...]\n",
         "Reads LOG and its rotated copies beside it once, then answers a browser with\n"
         "a page of the latest record, a chart to zoom from the whole log down to the\n"
         "records, and the daily summary, and with their JSON API, read-only, while\n"
         "it follows LOG as it grows, until SIGTERM, SIGINT or SIGHUP. Prints\n"
         "\"picdem-log: serving on http://ADDRESS:PORT/\" once it answers.\n",
         false, serve_options,
         "the page of the service's log on this machine:\n"
         "  picdem-log serve /var/log/picdem-logger/temp.log\n",
         serve_command, nullptr},
};

} // namespace

// The span covers every entry of table in its order, and it stays valid for the program's life
// because table has static storage.
std::span<const Mode> modes() {
    return table;
}

// A linear search that compares name against each Mode::name through the projection. It is exact
// and case-sensitive: "plot" finds the second entry, while "Plot" or "" gives null.
const Mode* find_mode(std::string_view name) {
    const auto* const found = std::ranges::find(table, name, &Mode::name);
    // The result points into table, so a caller may keep it for the program's life.
    return found == table.end() ? nullptr : found;
}
