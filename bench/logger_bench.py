#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures picdem-logger against the emulated board in real time, interval 1 s:
CPU, peak memory and context switches per cycle, how long a cycle takes, the
start-up, how fast SIGTERM ends it, and which syscalls a cycle is made of.

Usage: bench/logger_bench.py [BUILD_DIR]   (BUILD_DIR defaults to build; about 100 s)
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

CYCLES = 60  # cycles measured in the long run, after its first record
SHORT_RUNS = 5  # extra runs for start-up and SIGTERM figures
TRACED = 10  # cycles in the syscall count

GOOD_CYCLE = "reply 40 0b\nreply 10 27 05\n"

# The shell that becomes the logger writes its pid and the time of the exec
# first, so that start-up is measured from the exec and not from launching
# the emulator.
EXEC_LOGGER = 'echo "$$ ${EPOCHREALTIME/./}" >"$0"; exec "$1" 1'


def fail(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(1)


def progress(message):
    print(f"bench: {message}", file=sys.stderr)


def now_us():
    return time.time_ns() // 1000


def pause_until(at_us):
    time.sleep(max(0.0, (at_us - now_us()) / 1e6))


class Sample:
    """CPU, context switches and peak memory of a process at one moment:
    schedstat and switches summed over its threads, the ticks from the
    process-wide stat (which keeps the time of threads that ended)."""

    def __init__(self, pid):
        self.ns = self.voluntary = self.involuntary = 0
        for task in Path(f"/proc/{pid}/task").iterdir():
            self.ns += int((task / "schedstat").read_text().split()[0])
            status = status_fields(task / "status")
            self.voluntary += int(status["voluntary_ctxt_switches"])
            self.involuntary += int(status["nonvoluntary_ctxt_switches"])
        self.hwm_kb = int(status_fields(Path(f"/proc/{pid}/status"))["VmHWM"].split()[0])
        stat = stat_fields(pid)
        self.ticks = int(stat[11]) + int(stat[12])  # utime + stime


def status_fields(path):
    return dict(line.split(":", 1) for line in path.read_text().splitlines() if ":" in line)


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name, state first."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    return stat[stat.rindex(")") + 2 :].split()


def parent_of(pid):
    return int(stat_fields(pid)[1])


class Bench:
    def __init__(self, build, work):
        self.logger = build / "logger" / "picdem-logger"
        self.sim = build / "sim" / "picdem-board-sim"
        self.work = work
        self.started = []

    def launch(self, tag, sim_options=(), wrapper=(), stdout=subprocess.DEVNULL):
        """The logger under the emulated board; the Popen is the emulator."""
        command = [self.sim, *sim_options, "--", *wrapper, "bash", "-c", EXEC_LOGGER,
                   self.work / f"{tag}.pid", self.logger]
        with open(self.work / f"{tag}.err", "wb") as err:
            process = subprocess.Popen(command, stdout=stdout, stderr=err)
        self.started.append(process)
        return process

    def logger_pid(self, tag):
        """The logger's pid and exec time, waiting up to 10 s for the pid file.
        One echo writes it, so it is complete once it is not empty."""
        path = self.work / f"{tag}.pid"
        deadline = now_us() + 10_000_000
        while not path.exists() or path.stat().st_size == 0:
            if now_us() > deadline:
                fail(f"no {path} after 10 s")
            time.sleep(0.001)
        pid, exec_us = path.read_text().split()
        return int(pid), int(exec_us)

    def end_with_status_15(self, process, what):
        status = process.wait()
        if status != 15:
            fail(f"{what} exited with {status}, not 15")

    def run_plain(self, tag, cycles):
        """Start-up, CYCLES cycles, SIGTERM half-way through the wait that
        follows. Each line of output is stamped with its arrival; the logger
        and the emulator are sampled at the first record and CYCLES later."""
        run = {"launch_us": now_us()}
        process = self.launch(tag, stdout=subprocess.PIPE)
        out = process.stdout.fileno()
        run["lines"] = lines = []
        records = 0
        pending = b""
        while records <= cycles:
            if not select.select([out], [], [], 10)[0]:
                break
            chunk = os.read(out, 65536)
            if not chunk:
                break
            t = now_us()
            *complete, pending = (pending + chunk).split(b"\n")
            for line in complete:
                line = line.decode()
                lines.append((t, line))
                if not line[:1].isdigit():
                    continue
                records += 1
                if records == 1:
                    pid, run["exec_us"] = self.logger_pid(tag)
                    exited = os.pidfd_open(pid)
                if records in (1, cycles + 1):
                    run[records] = (Sample(pid), Sample(parent_of(pid)))
                if records == cycles + 1:
                    run["kill_us"], run["gone_us"] = terminate(pid, exited, t + 500_000)
                    break
        if "gone_us" not in run:
            fail(f"run {tag}: the logger fell silent or ended early:\n"
                 + (self.work / f"{tag}.err").read_text())
        self.end_with_status_15(process, f"run {tag}")
        return run

    def run_withheld(self):
        """Three good cycles, then two withheld temperature replies: the first
        times out while samples are taken before and after it, the second gets
        SIGTERM 0.3 s in."""
        script = self.work / "withhold.script"
        script.write_text(GOOD_CYCLE * 3 + "withhold\nwithhold\n")
        log = self.work / "withhold.log"
        log.touch()
        process = self.launch("withhold", ["--script", script, "--log", log])
        pid, _ = self.logger_pid("withhold")
        exited = os.pidfd_open(pid)
        run = {"w1": wait_for_withhold(log, 1)}
        run["a"] = (Sample(pid), Sample(process.pid))
        pause_until(run["w1"] + 2_300_000)  # past the 2 s time-out, into the 5 s wait
        run["b"] = (Sample(pid), Sample(process.pid))
        run["w2"] = wait_for_withhold(log, 2)
        run["kill_us"], run["gone_us"] = terminate(pid, exited, run["w2"] + 300_000)
        self.end_with_status_15(process, "withheld run")
        return run

    def run_traced(self):
        """TRACED good cycles and a withheld reply under strace; SIGTERM once
        the read has timed out."""
        script = self.work / "trace.script"
        script.write_text(GOOD_CYCLE * (TRACED + 1) + "withhold\n")
        log = self.work / "trace.log"
        log.touch()
        trace = self.work / "trace"
        process = self.launch("trace", ["--script", script, "--log", log],
                              ["strace", "-f", "-qq", "-o", trace])
        pid, _ = self.logger_pid("trace")
        pause_until(wait_for_withhold(log, 1) + 2_500_000)
        os.kill(pid, signal.SIGTERM)
        self.end_with_status_15(process, "traced run")
        return trace.read_text().splitlines()

    def stop_all(self):
        for process in self.started:
            if process.poll() is None:
                process.terminate()
                process.wait()


def terminate(pid, exited, at_us):
    """Sends SIGTERM at AT_US and returns when it was sent and when the
    process had exited: a pidfd turns readable the moment the exit is done,
    where polling /proc would see it up to a poll later."""
    pause_until(at_us)
    sent = now_us()
    os.kill(pid, signal.SIGTERM)
    select.select([exited], [], [])
    gone = now_us()
    os.close(exited)
    return sent, gone


def wait_for_withhold(log, count):
    """Waits for the COUNT-th "T withhold" in the exchange log; returns when it was seen."""
    deadline = now_us() + 20_000_000
    while log.read_text().splitlines().count("T withhold") < count:
        if now_us() > deadline:
            fail(f"no withheld reply in {log}")
        time.sleep(0.001)
    return now_us()


def spread(values_us):
    """Median, min and max in ms of a list of microseconds."""
    v = sorted(x / 1000 for x in values_us)
    n = len(v)
    median = v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2
    return f"median {median:.1f}, min {v[0]:.1f}, max {v[-1]:.1f}"


def row(measure, value):
    print(f"{measure:<52} {value}")


def is_record(line):
    return line[:1].isdigit()


def stamp_offsets(lines):
    """Arrival minus the second each record names, in ms, and the seconds
    between the first and the last stamp."""
    offsets = []
    seconds = []
    for t, line in lines:
        if not is_record(line):
            continue
        h, m, s = (int(x) for x in line.split(";")[1].split(":"))
        second = h * 3600 + m * 60 + s
        offset = (t % 86_400_000_000 - second * 1_000_000) / 1000
        if offset < -43_200_000:
            offset += 86_400_000
        offsets.append(offset)
        seconds.append(second)
    apart = seconds[-1] - seconds[0]
    if apart < 0:
        apart += 86400
    return offsets, apart


def print_cycle_figures(long, shorts, withheld):
    l0, s0 = long[1]
    l1, s1 = long[CYCLES + 1]
    hz = os.sysconf("SC_CLK_TCK")
    per_cycle_us = lambda a, b: f"{(b - a) / CYCLES / 1000:.0f} us"
    switches = lambda a, b: (f"{(b.voluntary - a.voluntary) / CYCLES:.1f} voluntary, "
                             f"{(b.involuntary - a.involuntary) / CYCLES:.2f} involuntary")
    ticks = l1.ticks - l0.ticks
    runs = [long, *shorts]

    row("measure", "value")
    row("CPU per cycle, logger (schedstat)", per_cycle_us(l0.ns, l1.ns))
    row("CPU per cycle, logger (utime+stime)",
        f"{ticks * 1e6 / hz / CYCLES:.0f} us ({ticks} ticks of {1000 / hz:.0f} ms in {CYCLES} cycles)")
    row("CPU per cycle, picdem-board-sim (all threads)", per_cycle_us(s0.ns, s1.ns))
    row("peak resident memory (VmHWM), logger", f"{l1.hwm_kb} kB (picdem-board-sim: {s1.hwm_kb} kB)")
    row("context switches per cycle, logger", switches(l0, l1))
    row("context switches per cycle, picdem-board-sim", switches(s0, s1))

    # Cycle n starts when the 1 s wait after line n-1 ends, so line spacing
    # minus 1 s is the cycle's duration (plus the wait's wake-up latency).
    arrivals = [t for t, line in long["lines"] if is_record(line)]
    row("cycle duration, mean: (t[N]-t[0])/N - 1 s",
        f"{((arrivals[-1] - arrivals[0]) / CYCLES - 1e6) / 1000:.3f} ms")
    row("cycle duration, each: t[n]-t[n-1] - 1 s (ms)",
        spread([b - a - 1_000_000 for a, b in zip(arrivals, arrivals[1:])]))
    # Where in its stamp's second a cycle began, plus its duration. It creeps
    # by the duration every cycle, and each time it passes a full second the
    # stamps skip one.
    offsets, apart = stamp_offsets(long["lines"])
    row("line arrival after its stamp's second",
        f"first {offsets[0]:.1f}, last {offsets[-1]:.1f}, min {min(offsets):.1f}, "
        f"max {max(offsets):.1f} ms; stamps {apart} s apart after {CYCLES} cycles")
    first_record = [next(t for t, line in run["lines"] if is_record(line)) for run in runs]
    row(f"start to first record, from exec (ms, {len(runs)} runs)",
        spread([t - run["exec_us"] for t, run in zip(first_record, runs)]))
    row("start to first record, from launching the sim (ms)",
        spread([t - run["launch_us"] for t, run in zip(first_record, runs)]))
    row(f"SIGTERM to exit, while waiting (ms, {len(runs)} runs)",
        spread([run["gone_us"] - run["kill_us"] for run in runs]))

    w = withheld
    row("SIGTERM to exit, reply withheld",
        f"{(w['gone_us'] - w['kill_us']) / 1000:.1f} ms (SIGTERM {(w['kill_us'] - w['w2']) / 1000:.1f} ms "
        f"into the read; read start to exit {(w['gone_us'] - w['w2']) / 1000:.1f} ms)")
    (la, sa), (lb, sb) = w["a"], w["b"]
    row("one withheld read (2 s time-out), logger",
        f"{(lb.ns - la.ns) / 1e6:.1f} ms CPU, {lb.voluntary - la.voluntary} voluntary + "
        f"{lb.involuntary - la.involuntary} involuntary switches")
    row("one withheld read (2 s time-out), picdem-board-sim", f"{(sb.ns - sa.ns) / 1e6:.1f} ms CPU")


class Whose:
    """Puts a syscall of the traced logger process down to who makes it."""

    def __init__(self):
        # rt_sigprocmask is both umockdev's and the logger's; a call that does
        # not show whose it is belongs to whoever blocked signals last.
        self.blocker = "logger"

    def __call__(self, name, line):
        if name in ("sendto", "recvfrom"):
            return "umockdev: socket protocol of an emulated ioctl"
        if name == "clock_nanosleep":
            return "umockdev: usleep(0) after each emulated ioctl"
        if name == "rt_sigprocmask":
            if "~[" in line:
                self.blocker = "umockdev"
            elif "[HUP QUIT TERM]" in line:
                self.blocker = "logger"
            if self.blocker == "umockdev":
                return "umockdev: signals held per emulated ioctl"
            return "logger: signal mask around its waits"
        if name in ("pselect6", "select"):
            return "libusb-0.1: 1 ms poll while no reply"
        if name == "ppoll":
            return "logger: the wait"
        if name == "write":
            return "logger: the record line"
        if name == "close":
            return "libusb-0.1: usb_close"
        return "logger"


SYSCALL = re.compile(r"^[0-9]+ +([a-z_0-9]+)\(")
RECORD_WRITE = re.compile(r'write\(1, "[0-9]+\.[0-9]+\.[0-9]+;')


def print_syscalls(trace):
    """Syscalls of the traced logger: per good cycle (between the first
    record's write and the last's), and from the last record to the exit (one
    1 s wait, the withheld read, the start of the 5 s wait, SIGTERM)."""
    whose = Whose()
    counts = {}  # (name, whose) -> [good cycles, withheld cycle], in first-seen order
    records = 0
    for line in trace:
        match = SYSCALL.match(line)
        if not match:
            continue
        name = match[1]
        record = name == "write" and RECORD_WRITE.search(line) is not None
        if records == 0:
            records = int(record)
            continue
        key = (name, whose(name, line))
        counts.setdefault(key, [0, 0])[0 if records <= TRACED else 1] += 1
        records += record

    total = [sum(c[phase] for c in counts.values()) for phase in (0, 1)]
    own = sum(c[0] for (_, who), c in counts.items() if who.startswith("logger"))
    count = lambda name: next((c for (n, _), c in counts.items() if n == name), [0, 0])

    print()
    print(f"syscalls of the logger under strace: per cycle ({TRACED} good cycles), and in the")
    print("withheld cycle to the exit (1 s wait, 2 s withheld read, part of the 5 s wait)")
    print(f"  {'syscall':<16} {'per cycle':>9} {'withheld':>9}  whose")
    for (name, who), (good, withheld) in sorted(counts.items(),
                                                key=lambda kc: -(kc[1][0] * 1000 + kc[1][1])):
        print(f"  {name:<16} {good / TRACED:9.1f} {withheld:9d}  {who}")
    print(f"  {'all':<16} {total[0] / TRACED:9.1f} {total[1]:9d}")
    print(f"the logger's own syscalls: {own / TRACED:.1f} of {total[0] / TRACED:.1f} a cycle "
          f"({100 * own / total[0]:.0f}%); the rest is umockdev")
    print(f"carrying {count('clock_nanosleep')[0] / TRACED:.1f} usbfs ioctls a cycle for "
          "libusb-0.1 (one usleep(0) each). In the")
    print(f"withheld cycle libusb-0.1 polled {count('pselect6')[1]} times: "
          f"{count('clock_nanosleep')[1]} emulated ioctls in all.")


def load_average():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    for program in ("logger/picdem-logger", "sim/picdem-board-sim"):
        if not os.access(build / program, os.X_OK):
            fail(f"{build / program} is missing; build first")
    if not shutil.which("strace"):
        fail("strace is missing (tools/packages.txt)")
    if os.geteuid() != 0:
        fail("the logger must run as root")
    # Record stamps in UTC, comparable to the arrival times.
    os.environ.update(LC_ALL="C", TZ="UTC")

    with tempfile.TemporaryDirectory() as work:
        bench = Bench(build, Path(work))
        # SIGTERM and Ctrl-C end what was started, through the finally below.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        try:
            load_before = load_average()
            progress(f"long run, {CYCLES} cycles ({CYCLES + 2} s)")
            long = bench.run_plain("long", CYCLES)
            shorts = []
            for i in range(1, SHORT_RUNS + 1):
                progress(f"short run {i} of {SHORT_RUNS}")
                shorts.append(bench.run_plain(f"short{i}", 1))
            progress("withheld replies (12 s)")
            withheld = bench.run_withheld()
            progress(f"syscall count under strace ({TRACED + 5} s)")
            trace = bench.run_traced()
        finally:
            bench.stop_all()

    print()
    print(f"picdem-logger against the emulated board, interval 1 s, {os.cpu_count()} cores, "
          f"{os.uname().release}")
    print(f"long run: {CYCLES} cycles after the first record; {SHORT_RUNS} short runs; build {build}")
    print(f"load average: {load_before} before, {load_average()} after "
          "(other work on the machine slows the timings)")
    print()
    print_cycle_figures(long, shorts, withheld)
    print_syscalls(trace)


if __name__ == "__main__":
    main()
