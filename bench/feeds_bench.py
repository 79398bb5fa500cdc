#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures picdem-log follow against a local influxd: backfill speed of a
month of records at one a second, CPU of the follower while it follows a log
that grows by one record a second, and the delay from a record's write to
its arrival in InfluxDB; then, against a local mosquitto, the delay from a
record's write to its arrival at an MQTT subscriber and in the Prometheus
textfile.

Usage: bench/feeds_bench.py [BUILD_DIR] [--follow-seconds N] [--batch N]
(BUILD_DIR defaults to build; about three minutes on a 2-core machine)
"""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

GOALS = {"backfill": 100_000, "cpu_percent": 1.0, "delay_s": 1.0}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http(url, form=None):
    data = urllib.parse.urlencode(form).encode() if form else None
    with urllib.request.urlopen(url, data=data, timeout=30) as reply:
        return reply.status, reply.read()


class Influxd:
    def __init__(self, folder):
        self.port = free_port()
        conf = os.path.join(folder, "influxd.conf")
        with open(conf, "w") as f:
            f.write(f"""reporting-disabled = true
bind-address = "127.0.0.1:{free_port()}"
[meta]
  dir = "{folder}/meta"
[data]
  dir = "{folder}/data"
  wal-dir = "{folder}/wal"
  query-log-enabled = false
[http]
  bind-address = "127.0.0.1:{self.port}"
  log-enabled = false
[logging]
  level = "error"
""")
        self.process = subprocess.Popen(["influxd", "-config", conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.url = f"http://127.0.0.1:{self.port}"
        for _ in range(300):
            try:
                if http(self.url + "/ping")[0] == 204:
                    break
            except OSError:
                time.sleep(0.1)
        http(self.url + "/query", {"q": "CREATE DATABASE picdem"})

    def query(self, q):
        url = self.url + "/query?" + urllib.parse.urlencode({"q": q, "db": "picdem", "epoch": "s"})
        return json.loads(http(url)[1])

    def points_written(self):
        series = self.query("SHOW STATS FOR 'httpd'")["results"][0]["series"][0]
        return series["values"][0][series["columns"].index("pointsWrittenOK")]

    def has_point(self, utc):
        result = self.query(f"SELECT temperature_c FROM picdem WHERE time = {utc}s")
        return "series" in result["results"][0]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def follower(picdem_log, log, state, url, *extra):
    return subprocess.Popen([picdem_log, "follow", "--state", state, f"--influxdb.url={url}",
                             "--influxdb.database=picdem", *extra, log])


def backfill(build, work, server, batch):
    log = os.path.join(work, "month.log")
    with open(log, "w") as f:
        subprocess.run([os.path.join(build, "logtool/make-sample-log"), "30", "1"], stdout=f,
                       check=True)
    records = sum(1 for line in open(log, "rb") if line[:1].isdigit())
    start = time.monotonic()
    process = follower(os.path.join(build, "logtool/picdem-log"), log,
                       os.path.join(work, "month.state"), server.url, "--from-start",
                       *([f"--influxdb.batch={batch}"] if batch else []))
    while server.points_written() < records:
        time.sleep(0.05)
    elapsed = time.monotonic() - start
    cpu = cpu_seconds(process.pid)
    process.send_signal(signal.SIGTERM)
    process.wait()
    rate = records / elapsed
    print(f"backfill: {records} records in {elapsed:.1f} s: {rate:,.0f} records/s "
          f"(goal >= {GOALS['backfill']:,}/s); follower CPU {cpu:.1f} s")
    return rate >= GOALS["backfill"]


def record_line(utc):
    t = time.localtime(utc)
    return (f"{t.tm_mday}.{t.tm_mon}.{t.tm_year};{t.tm_hour}:{t.tm_min:02}:{t.tm_sec:02};"
            f"21,5;\u00b0C;{utc % 5000};ok;\n")


def following(build, work, server, seconds):
    log = os.path.join(work, "live.log")
    with open(log, "w") as f:
        f.write("# HOSTNAME: bench\n")
    process = follower(os.path.join(build, "logtool/picdem-log"), log,
                       os.path.join(work, "live.state"), server.url)
    time.sleep(1.5)
    cpu_before = cpu_seconds(process.pid)
    start = time.monotonic()
    delays = []
    # Whole seconds not yet in the month's backfill, one record each.
    utc = int(time.time()) + 40 * 86400
    for i in range(seconds):
        due = start + i
        time.sleep(max(0.0, due - time.monotonic()))
        with open(log, "a") as f:
            f.write(record_line(utc + i))
        written = time.monotonic()
        while not server.has_point(utc + i):
            time.sleep(0.01)
        delays.append(time.monotonic() - written)
    time.sleep(max(0.0, start + seconds - time.monotonic()))
    elapsed = time.monotonic() - start
    cpu = cpu_seconds(process.pid) - cpu_before
    process.send_signal(signal.SIGTERM)
    process.wait()
    percent = 100 * cpu / elapsed
    delays.sort()
    median = delays[len(delays) // 2]
    worst = delays[-1]
    print(f"following: {seconds} records at 1/s: follower CPU {cpu * 1000:.0f} ms, "
          f"{percent:.3f} % of a core (goal < {GOALS['cpu_percent']} %), "
          f"{cpu * 1000 / seconds:.2f} ms per record")
    print(f"delay from write to InfluxDB: median {median * 1000:.0f} ms, "
          f"worst {worst * 1000:.0f} ms (goal < {GOALS['delay_s'] * 1000:.0f} ms)")
    return percent < GOALS["cpu_percent"] and worst < GOALS["delay_s"]


def mqtt_and_prometheus(build, work, seconds):
    port = free_port()
    conf = os.path.join(work, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\n")
    broker = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(300):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    subscriber = subprocess.Popen(["mosquitto_sub", "-p", str(port), "-q", "1", "-t",
                                   "picdem/bench/state"], stdout=subprocess.PIPE, text=True)
    arrivals = {}

    def stamp():
        for line in subscriber.stdout:
            arrivals[json.loads(line)["time"]] = time.monotonic()

    threading.Thread(target=stamp, daemon=True).start()
    log = os.path.join(work, "mqtt.log")
    with open(log, "w") as f:
        f.write("# HOSTNAME: bench\n")
    textfiles = os.path.join(work, "textfiles")
    os.mkdir(textfiles)
    prom = os.path.join(textfiles, "picdem.prom")
    process = subprocess.Popen([os.path.join(build, "logtool/picdem-log"), "follow", "--state",
                                os.path.join(work, "mqtt.state"), "--mqtt.host=127.0.0.1",
                                f"--mqtt.port={port}", f"--prometheus.file={prom}", log])
    time.sleep(1.5)
    mqtt_delays, prom_delays = [], []
    utc = int(time.time()) + 50 * 86400
    start = time.monotonic()
    for i in range(seconds):
        time.sleep(max(0.0, start + i - time.monotonic()))
        with open(log, "a") as f:
            f.write(record_line(utc + i))
        written = time.monotonic()
        stamp_line = f"picdem_last_record_timestamp_seconds{{host=\"bench\"}} {utc + i}\n"
        while True:
            try:
                with open(prom) as f:
                    if stamp_line in f.read():
                        break
            except OSError:
                pass
            time.sleep(0.002)
        prom_delays.append(time.monotonic() - written)
        t = time.localtime(utc + i)
        iso = time.strftime("%Y-%m-%dT%H:%M:%S", t) + "%+03d:%02d" % divmod(t.tm_gmtoff // 60, 60)
        while iso not in arrivals and time.monotonic() - written < 10:
            time.sleep(0.002)
        mqtt_delays.append(arrivals.get(iso, float("inf")) - written)
    process.send_signal(signal.SIGTERM)
    process.wait()
    subscriber.terminate()
    broker.terminate()
    broker.wait()
    met = True
    for name, delays in (("MQTT", mqtt_delays), ("the Prometheus file", prom_delays)):
        delays.sort()
        print(f"delay from write to {name}: median {delays[len(delays) // 2] * 1000:.0f} ms, "
              f"worst {delays[-1] * 1000:.0f} ms over {len(delays)} records "
              f"(goal < {GOALS['delay_s'] * 1000:.0f} ms)")
        met = met and delays[-1] < GOALS["delay_s"]
    return met


def main():
    args = sys.argv[1:]
    options = {"--follow-seconds": 60, "--batch": 0}
    for name in options:
        if name in args:
            at = args.index(name)
            options[name] = int(args[at + 1])
            del args[at:at + 2]
    seconds = options["--follow-seconds"]
    build = os.path.abspath(args[0] if args else "build")
    os.environ.setdefault("TZ", "Europe/Berlin")
    time.tzset()  # the records written here must read alike in the follower
    with tempfile.TemporaryDirectory(prefix="feeds-bench.") as work:
        server = Influxd(work)
        try:
            met = backfill(build, work, server, options["--batch"])
            met = following(build, work, server, seconds) and met
        finally:
            server.stop()
        met = mqtt_and_prometheus(build, work, min(seconds, 30)) and met
    print("all goals met" if met else "some goal missed")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
