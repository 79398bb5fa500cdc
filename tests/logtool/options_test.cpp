// SPDX-License-Identifier: MIT
// picdem-log's command lines as a user types them: help, option forms, and
// what a command line that makes no sense is told.
#include "tests/logtool/plot_support.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs the built picdem-log on each command line of two tables and checks its exit status,
// fragments of standard output, the start of standard error and whether a chart file appeared.
// Each Line gives the arguments with {LOG}, {CHART} and {OTHER} marks, which check swaps for paths
// in a fresh temporary folder that is also the working folder. The log's two records, read in the
// Berlin zone, give the two rows of csv_text: 9:05:07 local becomes 09:05:07+01:00, "23,5" becomes
// 23.5 and "ok" becomes false. Misuse lines expect status 2, an empty standard output, and one
// message followed by the command's usage.
const std::string tool = PICDEM_LOG;
const std::string header = "time,temperature_c,light,saturated\r\n";
const std::string log_text = "# HOSTNAME: myhost\n"
                             "14.12.2013;9:05:07;23,5;\u00b0C;1200;ok;\n"
                             "14.12.2013;9:05:08;23,6;\u00b0C;1201;ok;\n";
const std::string csv_text = header + "2013-12-14T09:05:07+01:00,23.5,1200,false\r\n"
                                      "2013-12-14T09:05:08+01:00,23.6,1201,false\r\n";

struct Line {
    std::vector<std::string> args;      // {LOG}, {CHART} and {OTHER} stand for files
    // The exit status expected: 0 for help and good runs, 2 for every misuse line in these tables.
    int status;                         //
    std::vector<std::string> out_holds; // each somewhere in standard output
    // Compared as a prefix, after only {OTHER} is replaced in it; an empty err matters only
    // through the check of what follows it.
    std::string err;                    // the start of standard error
    // When set, standard output must also be empty and standard error must go on with a usage text
    // right after err.
    bool usage_follows = false;         // after err, the usage of the command
    // Whether the {CHART} file exists after the run; check deletes it after every line, so each
    // line starts without it.
    bool chart_made = false;
};

// The start of a command's own usage line; the space after the name makes the command name match
// only as a whole word.
std::string help_of(const std::string& mode) {
    return "usage: picdem-log " + mode + " ";
}

// Each command's help must end with an example and the man page pointer; with appends these to
// each command's fragments.
const std::vector<std::string> help_end = {"Example", "See man picdem-log.\n"};

// Takes words by value and returns it with more appended, so the shared help_end is never changed.
std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// After "--" every word is a name: "-" reads standard input, which check feeds from the log, so
// csv prints csv_text, while "--raw-temperature" becomes a missing file. "-o" given twice fails
// even when one is spelled "--output=". The message for "--bogus=..." must hold the option alone,
// since usage has to follow it directly.
const std::vector<Line> lines = {
    // Help: what each command does, its options, an example, the man page.
    {{"--help"},
     0,
     {"usage: picdem-log ", "\n  csv ", "\n  plot ", "\n  summary ", "\n  influx ", "\n  json ",
      "\n  follow ", "See man picdem-log.\n"},
     ""},
    {{"-h"}, 0, {"\n  csv ", "\n  follow ", "See man picdem-log.\n"}, ""},
    {{"csv", "--help"}, 0, with({help_of("csv"), "--raw-temperature", "CSV"}, help_end), ""},
    {{"csv", "-h"}, 0, with({help_of("csv")}, help_end), ""},
    {{"plot", "-h"}, 0, with({help_of("plot"), "-o, --output", "--raw-temperature"}, help_end), ""},
    {{"plot", "{LOG}", "--help"}, 0, with({help_of("plot")}, help_end), ""},
    {{"summary", "--help"},
     0,
     with({help_of("summary"), "--csv", "--raw-temperature"}, help_end),
     ""},
    {{"influx", "--help"}, 0, with({help_of("influx"), "line protocol"}, help_end), ""},
    {{"json", "-h"}, 0, with({help_of("json"), "JSON"}, help_end), ""},
    {{"follow", "--help"},
     0,
     with({help_of("follow"), "--config FILE", "--state FILE", "--from-start", "--KIND.KEY=VALUE",
           "influxdb    url", "mqtt        host"},
          help_end),
     ""},
    {{"--version"}, 0, {"picdem-log " PICDEM_LOG_VERSION "\n"}, ""},
    // The forms of an option and its value, "--" and "-".
    {{"plot", "{LOG}", "-o", "{CHART}"}, 0, {}, "", false, true},
    {{"plot", "{LOG}", "-o{CHART}"}, 0, {}, "", false, true},
    {{"plot", "{LOG}", "-o={CHART}"}, 0, {}, "", false, true},
    {{"plot", "-o", "{CHART}", "{LOG}"}, 0, {}, "", false, true},
    {{"plot", "{LOG}", "--output={CHART}"}, 0, {}, "", false, true},
    {{"plot", "{LOG}", "--output", "{CHART}"}, 0, {}, "", false, true},
    {{"plot", "-o", "{CHART}", "--", "-dash.log"}, 0, {}, "", false, true},
    {{"csv", "--", "-"}, 0, {csv_text}, ""},
    {{"csv", "--", "--raw-temperature"},
     2,
     {},
     "picdem-log csv: cannot read --raw-temperature: No such file or directory\n"},
    {{"summary", "--csv", "{LOG}"}, 0, {"date,records,"}, ""},
    {{"summary", "--raw", "{LOG}"}, 0, {"2013-12-14"}, ""},
    {{"summary", "--wide", "{LOG}"}, 0, {"  saturated  reconnections  "}, ""},
    // Command lines that make no sense: one line that says why, then the usage.
    {{}, 2, {}, "picdem-log: no command given\n", true},
    {{"chart"}, 2, {}, "picdem-log: unknown command: chart\n", true},
    {{"--bogus"}, 2, {}, "picdem-log: unknown option: --bogus\n", true},
    {{"plot", "{LOG}", "-o", "{CHART}", "-o", "{OTHER}"},
     2,
     {},
     "picdem-log plot: -o given twice\n",
     true},
    {{"plot", "{LOG}", "--output={CHART}", "-o{OTHER}"},
     2,
     {},
     "picdem-log plot: -o given twice\n",
     true},
    {{"plot", "{LOG}"}, 2, {}, "picdem-log plot: plot needs -o OUT.png or -o OUT.svg\n", true},
    {{"plot", "{LOG}", "-o"}, 2, {}, "picdem-log plot: -o needs a value\n", true},
    {{"plot", "{LOG}", "-o", "chart.jpg"},
     2,
     {},
     "picdem-log plot: the chart's name must end in .png or .svg: chart.jpg\n",
     true},
    {{"plot", "{LOG}", "-o", "two\nlines.png"},
     2,
     {},
     "picdem-log plot: the chart's name must not hold a line break\n",
     true},
    {{"csv", "--bogus=hunter2"}, 2, {}, "picdem-log csv: unknown option: --bogus\n", true},
    {{"csv", "-x", "{LOG}"}, 2, {}, "picdem-log csv: unknown option: -x\n", true},
    {{"csv", "--csv"}, 2, {}, "picdem-log csv: unknown option: --csv\n", true},
    {{"summary", "-o", "x.png"}, 2, {}, "picdem-log summary: unknown option: -o\n", true},
    {{"summary", "--csv=yes"}, 2, {}, "picdem-log summary: --csv takes no value\n", true},
    {{"json", "--pretty"}, 2, {}, "picdem-log json: unknown option: --pretty\n", true},
    {{"influx", "-o", "x"}, 2, {}, "picdem-log influx: unknown option: -o\n", true},
};

// The follower would run until stopped on a command line taken wrongly.
const std::vector<Line> follow_lines = {
    {{"follow", "{LOG}"},
     2,
     {},
     "picdem-log follow: follow needs a sink, such as --influxdb.database=NAME\n",
     true},
    {{"follow", "--influxdb.database=x"},
     2,
     {},
     "picdem-log follow: follow needs the log to read\n",
     true},
    {{"follow", "--influxdb.database=x", "{LOG}", "{OTHER}"},
     2,
     {},
     "picdem-log follow: follow reads one log, not also {OTHER}\n",
     true},
    {{"follow", "--bogus", "{LOG}"}, 2, {}, "picdem-log follow: unknown option: --bogus\n", true},
    {{"follow", "--config"}, 2, {}, "picdem-log follow: --config needs a value\n", true},
};

// Replaces every occurrence of name, searching on after each inserted text so a by that holds name
// is not scanned again; e.g. "{LOG}x{LOG}" with "/f" gives "/fx/f".
std::string replaced(std::string text, const std::string& name, const std::string& by) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + by.size())) {
        text.replace(at, name.size(), by);
    }
    return text;
}

void check(const std::vector<Line>& table) {
    // The +01:00 offsets in csv_text follow from this zone in winter.
    use_time_zone("Europe/Berlin");
    const TempFolder folder;
    // Relative names such as "-dash.log", "chart.jpg" and "two\nlines.png" resolve inside the
    // temporary folder; the previous working folder comes back when check returns.
    const WorkingFolder here(folder.path(""));
    const std::string log = folder.write_file("temp.log", log_text);
    // The "-dash.log" line names this file relatively, after "--".
    static_cast<void>(folder.write_file("-dash.log", log_text)); // named relative to here
    const std::string chart = folder.path("chart.svg");
    const std::string other = folder.path("other.svg");
    for (const Line& line : table) {
        std::vector<std::string> argv = {tool};
        // shown keeps the arguments with their marks, so failure messages name the table line and
        // not temporary paths.
        std::string shown;
        for (const std::string& arg : line.args) {
            argv.push_back(replaced(replaced(replaced(arg, "{LOG}", log), "{CHART}", chart),
                                    "{OTHER}", other));
            shown += " " + arg;
        }
        // The log is the second argument of run_program, which the reports tests use as standard
        // input; the "csv -- -" line reads it from there.
        const ProgramRun run = run_program(argv, log);
        EXPECT_EQ(run.status, line.status) << shown << "\n" << run.err;
        for (const std::string& held : line.out_holds) {
            EXPECT_NE(run.out.find(held), std::string::npos) << shown << ": " << held;
        }
        const std::string err = replaced(line.err, "{OTHER}", other);
        EXPECT_EQ(run.err.substr(0, err.size()), err) << shown;
        // min keeps the cut inside standard error when it is shorter than err, so rest is empty
        // then instead of substr throwing.
        const std::string rest = run.err.substr(std::min(err.size(), run.err.size()));
        if (line.usage_follows) {
            EXPECT_EQ(run.out, "") << shown;
            // rfind at position 0 is a starts-with test: the usage must begin right after the
            // message.
            EXPECT_EQ(rest.rfind("usage: picdem-log", 0), 0U) << shown << ": " << run.err;
        } else {
            // Without usage, standard error must hold err and nothing more; for an empty err that
            // means nothing on standard error at all.
            EXPECT_EQ(rest, "") << shown;
        }
        EXPECT_EQ(std::filesystem::exists(chart), line.chart_made) << shown;
        // remove returns false for a missing file, so both run after every line whether or not a
        // chart was made, keeping the next line's chart_made check meaningful.
        std::filesystem::remove(chart);
        std::filesystem::remove(other);
    }
}

TEST(CommandLines, HelpOptionsAndMisuse) {
    check(lines);
}

TEST(CommandLines, FollowMisuse) {
    check(follow_lines);
}

} // namespace
