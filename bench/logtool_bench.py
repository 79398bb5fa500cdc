#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""picdem-log on a month and a year of records at one a second.

Usage: bench/logtool_bench.py [BUILD_DIR]   (BUILD_DIR defaults to build)

Generates the logs with make-sample-log in a temporary folder (about 1.2 GB
for the year; removed at the end), then prints, beside each goal:
- csv against the awk yardstick on the month, and csv's peak memory on the
  month and on the year (flat: the same whatever the input's size);
- plot to PNG and to SVG of the year: peak memory, the SVG's size, and the
  time against csv on the year;
- summary of the year, and of a log of a few hundred bytes whose dates jump
  five times between 2026 and the year 9999: time and peak memory (flat).
Times are CPU seconds (user + system) of the program and its children, which
other work on the machine disturbs less than the elapsed time (also printed).
Needs GNU time (/usr/bin/time, Debian package time) and awk.
"""

import os
import shutil
import subprocess
import sys
import tempfile

# A plain reformatting of the records, with no time-zone work.
AWK_YARDSTICK = ["awk", "-F;", "-v", "OFS=,",
                 '/^[0-9]/ { sub(",", ".", $3); print $1 " " $2, $3, $5, ($6 == "err") }']


def run(argv, stdout_path=os.devnull):
    """Runs argv under GNU time; gives (elapsed s, CPU s, peak resident kB)."""
    with tempfile.NamedTemporaryFile("r") as figures, open(stdout_path, "wb") as stdout:
        # GNU time rather than wait4 from here: a child forked from Python
        # starts with Python's memory, which its peak would count.
        status = subprocess.call(["/usr/bin/time", "-q", "-f", "%e %U %S %M", "-o", figures.name]
                                 + argv, stdin=subprocess.DEVNULL, stdout=stdout)
        elapsed, user, system, peak = figures.read().split()[-4:]
    if status not in (0, 1):
        sys.exit(f"{' '.join(argv)} failed with status {status}")
    return float(elapsed), float(user) + float(system), int(peak)


def jumping_log(path):
    """A few records whose dates jump between 2026 and 9999, five times."""
    with open(path, "w", encoding="utf-8") as log:
        log.write("# HOSTNAME: bench\n")
        for block in range(6):
            date = "27.3.2026" if block % 2 == 0 else "30.12.9999"
            for second in range(3):
                log.write(f"{date};10:00:0{second};21,{second};\u00b0C;100;ok;\n")


def best_of(count, argv, **kwargs):
    """The run of least CPU time out of count."""
    return min((run(argv, **kwargs) for _ in range(count)), key=lambda r: r[1])


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    tool = os.path.join(build, "logtool", "picdem-log")
    sample = os.path.join(build, "logtool", "make-sample-log")
    os.environ["TZ"] = "Europe/Berlin"
    work = tempfile.mkdtemp(prefix="logtool-bench.")
    try:
        month = os.path.join(work, "month.log")
        year = os.path.join(work, "year.log")
        run([sample, "30", "1"], stdout_path=month)
        run([sample, "365", "1"], stdout_path=year)
        for name, path in (("month", month), ("year", year)):
            with open(path, "rb") as log:
                records = sum(1 for line in log if line[:1].isdigit())
            print(f"{name}: {records} records, {os.path.getsize(path) / 1e6:.0f} MB of log")

        awk = best_of(3, AWK_YARDSTICK + [month])
        csv_month = best_of(3, [tool, "csv", month])
        csv_year = best_of(1, [tool, "csv", year])
        charts = {}
        for kind in ("png", "svg"):
            chart = os.path.join(work, "year." + kind)
            charts[kind] = best_of(1, [tool, "plot", year, "-o", chart]) + (os.path.getsize(chart),)

        jumps = os.path.join(work, "jumps.log")
        jumping_log(jumps)
        summary_year = best_of(1, [tool, "summary", year])
        summary_jumps = best_of(3, [tool, "summary", jumps])
        rows = [
            ("awk yardstick, month", awk, ""),
            ("csv, month", csv_month,
             f"{awk[1] / csv_month[1]:.1f}x faster than awk (goal >= 4x)"),
            ("csv, year", csv_year,
             f"memory {csv_year[2] / csv_month[2]:.2f}x the month's (goal: flat)"),
        ]
        for kind in ("png", "svg"):
            elapsed, cpu, rss, size = charts[kind]
            rows.append((f"plot {kind}, year", (elapsed, cpu, rss),
                         f"{cpu / csv_year[1]:.2f}x csv's time (goal <= 1.5x), "
                         f"peak {rss / 1024:.1f} MB (goal < 64 MB)"
                         + (f", {size / 1e6:.2f} MB (goal < 2 MB)" if kind == "svg" else "")))
        rows.append(("summary, year", summary_year,
                     f"memory {summary_year[2] / csv_month[2]:.2f}x csv's on the month (goal: flat)"))
        rows.append(("summary, dates to 9999", summary_jumps,
                     f"{os.path.getsize(jumps)} bytes of log (goal: < 0.1 s, memory flat)"))
        print(f"{'run':<22} {'elapsed s':>9} {'CPU s':>7} {'peak RSS':>10}  against the goal")
        for name, (elapsed, cpu, rss), verdict in rows:
            print(f"{name:<22} {elapsed:9.2f} {cpu:7.2f} {rss / 1024:7.1f} MB  {verdict}")
        print("load average:", " ".join(f"{x:.1f}" for x in os.getloadavg()))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
