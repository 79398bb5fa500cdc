// SPDX-License-Identifier: MIT
#include "logtool/command_table.h"

#include "logtool/commands/csv.h"
#include "logtool/commands/follow.h"
#include "logtool/commands/influx.h"
#include "logtool/commands/json.h"
#include "logtool/commands/plot.h"
#include "logtool/commands/serve.h"
#include "logtool/commands/summary.h"
#include "logtool/sinks/sinks.h"

#include <algorithm>
#include <array>

namespace {

// The command's options as the parser reads them.
template <const auto& options>
constexpr auto option_specs = [] {
    // This builds at compile time an array as long as the command's option list, holding each
    // option's parser part.
    std::array<OptionInfo, std::size(options)> specs{};
    std::ranges::transform(options, specs.begin(), [](const auto& option) { return option.info; });
    return specs;
}();

// This is declared only, never defined: it appears only inside decltype, to read the options
// struct from run's parameter, so a run taking const X& gives X.
template <typename Options> Options options_of(Outcome (*run)(const Options&));

// The command's function on its struct, filled from the arguments.
template <const auto& options, auto run> Outcome run_bound(const Arguments& arguments) {
    using Options = decltype(options_of(run));
    // bind_arguments fills the struct from the parsed arguments, guided by the same option list.
    return run(bind_arguments<Options>(options, arguments));
}

// The span in CommandLine refers to option_specs, a variable with static storage, so it stays
// valid for the whole run.
template <const auto& options, auto run>
constexpr CommandLine bound{option_specs<options>, run_bound<options, run>};

// This is called only when the help is shown, through the more_help pointer.
std::string sinks_and_settings() {
    return "Sinks and their settings:\n" + sink_help();
}

// This string is built during start-up, and the follow entry's summary is a string_view into it.
// It is defined earlier in this file than table, so it is already built when table takes that
// view.
const std::string follow_summary = "forwards each new record to " + sink_titles();

// Each entry's fields are, in order: name, summary, usage, description, whether it reads logs, the
// bound command line, the example, and the extra help. Only follow and serve do not read logs in
// the usual way, and only follow has extra help.
const std::array table{
    Command{"csv", "the records as CSV, a row each", "[--raw-temperature] [FILE]...\n",
            "Writes the records to standard output as CSV after RFC 4180, with CR LF\n"
            "line ends and the columns time (ISO 8601 with the UTC offset),\n"
            "temperature_c, light (empty where the range was unknown) and saturated.\n",
            true, bound<csv_options, csv_command>,
            "everything that log rotation has kept, in time order:\n"
            "  picdem-log csv /var/log/picdem-logger/temp.log* > temp.csv\n",
            nullptr},
    Command{"plot", "a chart of temperature and light, PNG or SVG",
            "[--raw-temperature] -o OUT.png|OUT.svg [FILE]...\n",
            "Draws temperature and light over one time axis with gnuplot (gnuplot-nox)\n"
            "into a PNG image or SVG drawing of 1200 by 800 pixels, breaking the lines\n"
            "at reconnections and gaps and marking saturated readings. The chart\n"
            "replaces the file only once it is whole; none is written without records.\n",
            true, bound<plot_options, plot_command>,
            "a year, in the zone that the logger ran in:\n"
            "  TZ=Europe/Berlin picdem-log plot /var/log/picdem-logger/temp.log* -o year.svg\n",
            nullptr},
    Command{"summary", "a row per day: records, temperatures, light, gaps",
            "[--raw-temperature] [--csv|--wide] [FILE]...\n",
            "Writes a row for each local day from the first record to the last: the\n"
            "records, the first and last time, the lowest, mean and highest temperature,\n"
            "the lowest and highest light, saturated readings, reconnections and the\n"
            "time without records.\n",
            true, bound<summary_options, summary_command>,
            "the days as CSV:\n"
            "  picdem-log summary --csv /var/log/picdem-logger/temp.log* > days.csv\n",
            nullptr},
    Command{"influx", "the records as InfluxDB line protocol", "[FILE]...\n",
            "Writes each record as a point of InfluxDB's line protocol, with the tag\n"
            "host and the time in seconds, for influx -import or curl.\n",
            true, bound<influx_options, influx_command>,
            "into a local InfluxDB 1.x:\n"
            "  picdem-log influx temp.log |\n"
            "      curl --data-binary @- 'http://127.0.0.1:8086/write?db=picdem&precision=s'\n",
            nullptr},
    Command{"json", "the records as JSON, an object a line", "[FILE]...\n",
            "Writes one JSON object a line for each record, with host, time,\n"
            "temperature_c, light and saturated.\n",
            true, bound<json_options, json_command>,
            "the temperatures alone:\n"
            "  picdem-log json temp.log | jq .temperature_c\n",
            nullptr},
    Command{"follow", follow_summary,
            "[--config FILE] [--state FILE] [--from-start]\n[--KIND.KEY=VALUE]... [LOG]\n",
            "Forwards every record of LOG to each sink as the logger writes it, across\n"
            "its rotations and the logger's reconnections, until SIGTERM, SIGINT or\n"
            "SIGHUP. The log is the buffer: the state file keeps the last record that\n"
            "each sink holds, and a sink that is away gets the rest once it is back.\n",
            false, bound<follow_options, follow_command>,
            "backfill a month into a local InfluxDB, then follow:\n"
            "  picdem-log follow --from-start --influxdb.database=picdem \\\n"
            "      /var/log/picdem-logger/temp.log\n",
            sinks_and_settings},
    Command{"serve", "a page in the browser: the latest record, a zoomable chart, the days",
            "[--listen ADDRESS:PORT] [--allow-host NAME]...\nLOG [LOG.1 LOG.2.gz ...]\n",
            "Reads LOG and its rotated copies beside it once, then answers a browser with\n"
            "a page of the latest record, a chart to zoom from the whole log down to the\n"
            "records, and the daily summary, and with their JSON API, read-only, while\n"
            "it follows LOG as it grows, until SIGTERM, SIGINT or SIGHUP. Prints\n"
            "\"picdem-log: serving on http://ADDRESS:PORT/\" once it answers.\n",
            false, bound<serve_options, serve_command>,
            "the page of the service's log on this machine:\n"
            "  picdem-log serve /var/log/picdem-logger/temp.log\n",
            nullptr},
};

} // namespace

std::span<const Command> commands() {
    // The span covers the static table, so callers may keep it.
    return table;
}

const Command* find_command(std::string_view name) {
    // The search matches on the name field alone, and it returns the first match; the seven names
    // in the table are distinct.
    const auto* const found = std::ranges::find(table, name, &Command::name);
    return found == table.end() ? nullptr : found;
}
