# SPDX-License-Identifier: MIT
"""Logs for the browser test, written line by line as the logger writes them."""
import math
import threading
import time

HOST = "page-test-host"


def record_line(utc, temperature, light, saturated=False):
    """One record line at a UTC instant (seconds), in the process's TZ."""
    t = time.localtime(utc)
    tenths = int(round(temperature * 10))
    return (f"{t.tm_mday}.{t.tm_mon}.{t.tm_year};{t.tm_hour}:{t.tm_min:02}:{t.tm_sec:02};"
            f"{tenths // 10},{tenths % 10};\u00b0C;{light};{'err' if saturated else 'ok'};\n")


def date_text(utc):
    return time.strftime("%a %b %e %H:%M:%S %Z %Y", time.localtime(utc))


def start_up(utc):
    return (f"# HOSTNAME: {HOST}\n"
            "# Locating Microchip(tm) PICDEM(tm) FS USB Demo Board (vendor 0x04d8/product 0x000c)\n"
            "# Found USB PICDEM FS USB Demo Board as device '005' on USB bus 001 -  "
            f"Communication established. :{date_text(utc)}\n")


def reconnection(utc):
    return f"# {date_text(utc)}\n# closed for retry\n" + start_up(utc + 10)


def weather(utc):
    """A day's round of temperature and light; the sensor saturates around noon."""
    hour = time.localtime(utc).tm_hour + time.localtime(utc).tm_min / 60
    temperature = 21 + 2 * math.sin(2 * math.pi * (hour - 9) / 24) + 0.2 * math.sin(utc / 1500)
    sun = max(0.0, math.sin(math.pi * (hour - 6) / 12))
    light = int(40 + 38000 * sun + 300 * math.sin(utc / 31))
    return temperature, max(light, 0), light >= 32000


class LiveLog:
    """A log at one record a second: hours of history up to now, with a gap
    of twenty minutes and a reconnection some hours back, then (from
    start()) a writer thread that goes on like the logger until stopped."""

    def __init__(self, path, hours):
        self.path = path
        now = int(time.time())
        self.first = now - hours * 3600
        self.gap = (now - 5 * 3600, now - 5 * 3600 + 1200)
        lines = [start_up(self.first - 1)]
        for utc in range(self.first, now - 1):
            if self.gap[0] <= utc < self.gap[1]:
                if utc == self.gap[0]:
                    lines.append(reconnection(utc))
                continue
            lines.append(record_line(utc, *weather(utc)))
        self.last = now - 2
        with open(path, "w", encoding="utf-8") as log:
            log.writelines(lines)
        self.special = None  # (temperature, light) of the next record, set by the test
        self.special_written = None  # (utc, time.monotonic()) once it is in the file
        self.stopping = threading.Event()
        self.thread = None

    def start(self, catch_up=True):
        """Writes on from the second after the last record, or (catch_up
        False) from now, as a logger started again after a while."""
        if not catch_up:
            self.last = int(time.time()) - 1
        self.stopping.clear()
        self.thread = threading.Thread(target=self._write, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        if self.thread:
            self.thread.join()

    def _write(self):
        while not self.stopping.is_set():
            for utc in range(self.last + 1, int(time.time()) + 1):
                special = self.special
                line = record_line(utc, *special) if special else record_line(utc, *weather(utc))
                with open(self.path, "a", encoding="utf-8") as log:
                    log.write(line)
                self.last = utc
                if special:
                    self.special = None
                    self.special_written = (utc, time.monotonic())
            self.stopping.wait(1.02 - time.time() % 1)


def clock_change_log(path):
    """Every five minutes across the night to summer time in Europe/Berlin
    (2026-03-29, 02:00 CET becomes 03:00 CEST); returns the records as
    (utc, temperature, light or None, saturated)."""
    first = 1774738800  # 2026-03-28T23:00:00Z, midnight CET
    records = []
    for i in range(49):
        utc = first + 300 * i
        light = None if i == 7 else 20 * i
        records.append((utc, 10 + i / 10, light, i == 30))
    with open(path, "w", encoding="utf-8") as log:
        log.write(start_up(first - 1))
        for utc, temperature, light, saturated in records:
            light_text = 64000 if saturated else (-1 if light is None else light)
            log.write(record_line(utc, temperature, light_text, saturated))
    return [(utc, t, 64000 if s else l, s) for utc, t, l, s in records]
