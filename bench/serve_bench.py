#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""picdem-log serve on a year of records at one a second.

Usage: bench/serve_bench.py [BUILD_DIR] [--cache DIR] [--requests N] [--odd-clocks-only]
(BUILD_DIR defaults to build; --cache to /tmp/picdem-serve-bench; about
ten minutes the first time, which makes the year, five after;
--odd-clocks-only leaves the year out, under half a minute)

The year (make-sample-log --from 2026-01-01 365 1, 31.5 M records, both
clock changes of Europe/Berlin) is split as the shipped logrotate
configuration leaves a log (weekly, compress, delaycompress,
copytruncate), but with 52 rotated copies rather than its 12, so that the
whole year is there: temp.log holds the last day, temp.log.1 the week
before, plain, and temp.log.2.gz ... temp.log.52.gz the older weeks. It is
made once into the cache folder and kept. Then it prints, beside each goal:
- start-up: from the start of serve until it prints that it serves, against
  csv of the same 53 files (goal: at most 1.5x csv's time);
- peak resident memory while serving (goal: under 128 MB);
- /api/series at points=1200 for the year, a month, a week, a day and an
  hour, the newest and the oldest of each: p50 and p99 (goal: p99 under
  100 ms from memory, under 1 s for an hour inside an old compressed copy);
- the delay from a record's write to its event on /api/events (goal: < 1 s);
- CPU while idle with an event stream open and a record appended each
  second (goal: under 1 % of a core).
Then, on logs of its own in a temporary folder, serve where a clock went
wrong:
- resident memory when ready with 1.2 M records at one a second, in order
  and with one record dated ten years ahead among them (goal: the same);
- start-up with 282,960 records at one a minute, in order, with the last
  20,160 of them (two weeks) a year back, and with a year back and then a
  month further back (goal: no slower than in order, give or take).
Needs GNU time (/usr/bin/time, Debian package time) and gzip.
"""

import datetime
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

WEEKS = 52
START = datetime.date(2026, 1, 1)
DAYS = 365


def make_year(sample, cache):
    """The year's 53 files in cache, made once."""
    done = os.path.join(cache, "done")
    if os.path.exists(done):
        return
    os.makedirs(cache, exist_ok=True)
    print(f"making the year in {cache} (once) ...", flush=True)
    generated = subprocess.Popen([sample, "--from", START.isoformat(), str(DAYS), "1"],
                                 stdout=subprocess.PIPE)
    outputs = {}
    week = 0
    for line in generated.stdout:
        if line[:1].isdigit():
            day, month, year = (int(x) for x in line.split(b";", 1)[0].split(b"."))
            week = (datetime.date(year, month, day) - START).days // 7
        if week not in outputs:
            copy = WEEKS - week  # the newest week is copy 1, the last day the log itself
            name = "temp.log" if copy == 0 else f"temp.log.{copy}"
            outputs[week] = open(os.path.join(cache, name), "wb")
        outputs[week].write(line)
    generated.wait()
    for out in outputs.values():
        out.close()
    for copy in range(2, WEEKS + 1):
        subprocess.check_call(["gzip", "-6", os.path.join(cache, f"temp.log.{copy}")])
    open(done, "w").close()


def log_files(folder):
    return [os.path.join(folder, f"temp.log.{n}.gz") for n in range(WEEKS, 1, -1)] + \
        [os.path.join(folder, "temp.log.1"), os.path.join(folder, "temp.log")]


def timed(argv):
    """Runs argv under GNU time, output to /dev/null; gives (elapsed s, CPU s)."""
    with tempfile.NamedTemporaryFile("r") as figures:
        subprocess.check_call(["/usr/bin/time", "-q", "-f", "%e %U %S", "-o", figures.name] + argv,
                              stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        elapsed, user, system = figures.read().split()[-3:]
    return float(elapsed), float(user) + float(system)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_kb(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def get(url):
    with urllib.request.urlopen(url, timeout=60) as reply:
        return reply.read()


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def record_line(when):
    return f"{when.day}.{when.month}.{when.year};{when.hour}:{when.minute:02}:{when.second:02};" \
        "21,5;\u00b0C;512;ok;\n"


class Events(threading.Thread):
    """An event stream's records, with the moment each arrived."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        self.arrivals = {}
        self.start()

    def run(self):
        pending = b""
        while True:
            data = self.sock.recv(65536)
            if not data:
                return
            pending += data
            for utc in re.findall(rb'event: record\r?\ndata: \{"utc":(\d+)', pending):
                self.arrivals.setdefault(int(utc), time.monotonic())
            pending = pending[-4096:]


def series_figures(base, year_from, year_to, requests):
    spans = {"year": 365 * 86400, "month": 30 * 86400, "week": 7 * 86400, "day": 86400,
             "hour": 3600}
    rows = []
    for name, seconds in spans.items():
        for end in ("newest", "oldest"):
            if end == "newest":
                frm, to = year_to - seconds * 1000, year_to
            else:
                frm, to = year_from, year_from + seconds * 1000
            url = f"{base}/api/series?from={frm}&to={to}&points=1200"
            times = []
            for _ in range(requests if seconds > 3600 or end == "newest" else max(5, requests // 4)):
                start = time.monotonic()
                get(url)
                times.append(time.monotonic() - start)
            rows.append((f"{name}, {end}", percentile(times, 0.5), percentile(times, 0.99)))
    return rows


def serve_ready(tool, log):
    """Starts serve on the log: (seconds until it serves, resident kB then)."""
    start = time.monotonic()
    server = subprocess.Popen([tool, "serve", "--listen", "127.0.0.1:0", log],
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        line = server.stderr.readline().decode()
        ready = time.monotonic() - start
        if "serving on" not in line:
            sys.exit(f"serve did not start on {log}: {line}")
        return ready, status_kb(server.pid, "VmRSS")
    finally:
        server.terminate()
        server.wait()


def write_log(path, stretches):
    """Records of the stretches (first instant, count, step in seconds), one
    stretch after the other."""
    with open(path, "w") as out:
        out.write("# HOSTNAME: bench\n")
        for first, count, step in stretches:
            for n in range(count):
                out.write(record_line(datetime.datetime.fromtimestamp(first + n * step)))


def odd_clock_figures(tool):
    """Rows of (figure, value, goal) for logs whose clock went wrong."""
    work = tempfile.mkdtemp(prefix="serve-bench-clocks.")
    day = 86400
    year = 365 * day
    first = int(datetime.datetime(2026, 1, 1).timestamp())
    rows = []
    try:
        records = 1_200_000
        cases = {"in order": [(first, records, 1)],
                 "one record dated 10 years ahead": [(first, 1000, 1), (first + 10 * year, 1, 1),
                                                     (first + 1000, records - 1001, 1)]}
        for name, stretches in cases.items():
            log = os.path.join(work, "memory.log")
            write_log(log, stretches)
            _, rss = serve_ready(tool, log)
            rows.append((f"1.2 M records, {name}: resident", f"{rss / 1024:.1f} MB",
                         "the same in both"))
            os.remove(log)
        minutes = 282_960
        back = 20_160
        month = 30 * day
        cases = {"in order": [(first, minutes, 60)],
                 "the last 20,160 a year back": [(first, minutes - back, 60),
                                                 (first - year, back, 60)],
                 "a year back, then a month further": [
                     (first, minutes - 2 * back, 60), (first - year, back, 60),
                     (first - year - month, back, 60)]}
        for name, stretches in cases.items():
            log = os.path.join(work, "minutes.log")
            write_log(log, stretches)
            ready, _ = serve_ready(tool, log)
            rows.append((f"282,960 minutes, {name}: ready", f"{ready:.2f} s",
                         "about the time in order"))
            os.remove(log)
    finally:
        shutil.rmtree(work)
    return rows


def print_odd_clock_figures(tool):
    for name, value, goal in odd_clock_figures(tool):
        print(f"{name:<58} {value:>9}  (goal: {goal})")


def main():
    args = sys.argv[1:]
    cache = "/tmp/picdem-serve-bench"
    requests = 100
    odd_clocks_only = "--odd-clocks-only" in args
    if odd_clocks_only:
        args.remove("--odd-clocks-only")
    if "--cache" in args:
        cache = args.pop(args.index("--cache") + 1)
        args.remove("--cache")
    if "--requests" in args:
        requests = int(args.pop(args.index("--requests") + 1))
        args.remove("--requests")
    build = os.path.abspath(args[0] if args else "build")
    tool = os.path.join(build, "logtool", "picdem-log")
    os.environ["TZ"] = "Europe/Berlin"
    time.tzset()  # the records appended below are written in that zone too
    if odd_clocks_only:
        print_odd_clock_figures(tool)
        return
    make_year(os.path.join(build, "logtool", "make-sample-log"), cache)
    files = log_files(cache)
    print(f"the year: {len(files)} files, {sum(os.path.getsize(f) for f in files) / 1e6:.0f} MB "
          "on disk (52 weekly copies, 51 of them compressed, and the last day)")

    # The served folder: the copies linked, the log itself a copy that grows.
    work = tempfile.mkdtemp(prefix="serve-bench.")
    try:
        for path in files[:-1]:
            os.link(path, os.path.join(work, os.path.basename(path)))
        log = os.path.join(work, "temp.log")
        shutil.copyfile(files[-1], log)

        csv = timed([tool, "csv"] + log_files(work))
        start = time.monotonic()
        server = subprocess.Popen([tool, "serve", "--listen", "127.0.0.1:0", log],
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = server.stderr.readline().decode()
        ready = time.monotonic() - start
        ready_cpu = cpu_seconds(server.pid)
        match = re.search(r"serving on http://127\.0\.0\.1:(\d+)/$", line.strip())
        if not match:
            sys.exit(f"serve did not start: {line}")
        port = int(match.group(1))
        base = f"http://127.0.0.1:{port}"
        threading.Thread(target=server.stderr.read, daemon=True).start()
        try:
            latest = get(f"{base}/api/latest").decode()
            first = int(re.search(r'"first_utc":(\d+)', latest).group(1))
            last = int(re.search(r'"last_utc":(\d+)', latest).group(1))
            rss_ready = status_kb(server.pid, "VmRSS")
            series = series_figures(base, first, last, requests)

            events = Events(port)
            time.sleep(0.5)
            written = {}
            when = datetime.datetime.fromtimestamp(last / 1000)
            cpu_before = cpu_seconds(server.pid)
            idle_start = time.monotonic()
            for _ in range(30):
                when += datetime.timedelta(seconds=1)
                with open(log, "a") as out:
                    out.write(record_line(when))
                written[int(when.timestamp()) * 1000] = time.monotonic()
                time.sleep(1)
            idle = time.monotonic() - idle_start
            cpu_idle = cpu_seconds(server.pid) - cpu_before
            time.sleep(1)
            delays = [events.arrivals[utc] - at for utc, at in written.items()
                      if utc in events.arrivals]
            peak = status_kb(server.pid, "VmHWM")
        finally:
            server.terminate()
            server.wait()

        print(f"{'figure':<34} {'value':>22}  goal")
        print(f"{'csv of the 53 files':<34} {csv[0]:9.2f} s, {csv[1]:6.2f} s CPU")
        print(f"{'serve: start to serving':<34} {ready:9.2f} s, {ready_cpu:6.2f} s CPU  "
              f"{ready / csv[0]:.2f}x csv's time (goal <= 1.5x)")
        print(f"{'resident when ready':<34} {rss_ready / 1024:18.1f} MB")
        print(f"{'peak resident while serving':<34} {peak / 1024:18.1f} MB  (goal < 128 MB)")
        for name, p50, p99 in series:
            goal = "< 1 s" if name == "hour, oldest" else "< 100 ms"
            print(f"{'/api/series ' + name:<34} {p50 * 1000:7.1f} ms {p99 * 1000:7.1f} ms  "
                  f"p50, p99 (goal p99 {goal})")
        if delays:
            print(f"{'record to /api/events':<34} {percentile(delays, 0.5) * 1000:7.1f} ms "
                  f"{max(delays) * 1000:7.1f} ms  median, worst of {len(delays)} "
                  f"(of {len(written)} written; goal < 1 s)")
        else:
            print("record to /api/events: no event arrived")
        print(f"{'CPU, a stream and a record a s':<34} {100 * cpu_idle / idle:17.2f} %  "
              "of a core (goal < 1 %)")
        print_odd_clock_figures(tool)
        print("load average:", " ".join(f"{x:.1f}" for x in os.getloadavg()))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
