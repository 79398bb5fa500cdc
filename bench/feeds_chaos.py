#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the chaos test of picdem-log follow (tests/feeds/chaos_test) for
several seeds with a longer run of faults, and prints for each run what
the log's files held, what each sink misses, the duplicates and extra
writes per fault, and the worst delay of the MQTT states while influxd
hung (goal: under 1 s, since a hung sink must hold up no other).

Usage: bench/feeds_chaos.py [BUILD_DIR] [--seconds N] [--seeds 1,2,3]
(BUILD_DIR defaults to build; 5 minutes of faults per seed by default, about
20 minutes in all; odd seeds rotate without delaycompress, even ones with it)
"""
import json
import os
import subprocess
import sys
import tempfile

DELAY_GOAL_S = 1.0


def per(count, times):
    return f"{count} ({count / times:.1f} per fault)" if times else f"{count}"


def run(binary, seed, seconds, work):
    report = os.path.join(work, f"seed-{seed}.json")
    output = os.path.join(work, f"seed-{seed}.out")
    env = dict(os.environ, PICDEM_TEST_SEED=str(seed), PICDEM_CHAOS_SECONDS=str(seconds),
               PICDEM_CHAOS_REPORT=report)
    with open(output, "w") as out:
        status = subprocess.run([binary], env=env, stdout=out, stderr=subprocess.STDOUT,
                                timeout=seconds + 600).returncode
    if not os.path.exists(report):
        print(f"seed {seed}: no report; the test said:\n" + open(output).read()[-3000:])
        return False, False
    with open(report) as f:
        return status == 0, show(json.load(f), status, output)


def show(r, status, output):
    faults = r["faults"]
    print(f"seed {r['seed']}: {r['seconds']} s of faults, "
          f"{'delaycompress' if r['delaycompress'] else 'compress at once'}; test "
          f"{'passed' if status == 0 else 'FAILED (output in ' + output + ')'}")
    print("  faults: " + ", ".join(f"{k} {v}" for k, v in sorted(faults.items())))
    print(f"  records written {r['written']}, in the files {r['held']}, "
          f"lost by logrotate's copytruncate window {r['lost_by_window']}")
    held = r["held"]
    prom = r["prometheus_records_total"]
    print(f"  missing: InfluxDB {r['influxdb']['missing']} (wrong values {r['influxdb']['wrong']}), "
          f"MQTT {r['mqtt']['missing']} (wrong values {r['mqtt']['wrong']}), "
          f"Prometheus counts {prom} of {held} ({prom - held:+d})")
    dups = r["mqtt_duplicates"]
    for cause, kind in (("follower SIGKILL", "follower SIGKILL"),
                        ("follower SIGTERM", "follower SIGTERM"),
                        ("mosquitto restart", "mosquitto restart")):
        print(f"  MQTT duplicates after a {cause}: {per(dups.get(cause, 0), faults.get(kind, 0))}")
    others = {k: v for k, v in dups.items()
              if k not in ("follower SIGKILL", "follower SIGTERM", "mosquitto restart")}
    if others:
        print(f"  MQTT duplicates with no kill or broker restart between the copies: {others}")
    extra = r["influxdb_extra_writes"]
    print("  InfluxDB extra writes (points taken in again), by the fault before them: " +
          ", ".join(f"{k} {per(v, faults.get(k, 0))}" for k, v in sorted(extra.items())))
    worst = r["worst_mqtt_delay_while_influxd_stopped_s"]
    met = 0 <= worst < DELAY_GOAL_S
    if r["mqtt_delays_measured"]:
        print(f"  worst delay from write to MQTT while influxd was stopped: {worst * 1000:.0f} ms "
              f"over {r['mqtt_delays_measured']} records (goal < {DELAY_GOAL_S * 1000:.0f} ms)")
    else:
        print("  no record measured while influxd was stopped")
    print(f"  catch-up after the last fault {r['catch_up_s']:.1f} s, "
          f"slowest SIGTERM {r['slowest_sigterm_s']:.1f} s")
    for problem in r["problems"]:
        print(f"  problem: {problem}")
    return met


def main():
    sys.stdout.reconfigure(line_buffering=True)  # a run takes minutes
    args = sys.argv[1:]
    options = {"--seconds": "300", "--seeds": "1,2,3"}
    for name in options:
        if name in args:
            at = args.index(name)
            options[name] = args[at + 1]
            del args[at:at + 2]
    build = os.path.abspath(args[0] if args else "build")
    binary = os.path.join(build, "tests/feeds/chaos_test")
    seeds = [int(s) for s in options["--seeds"].split(",")]
    work = tempfile.mkdtemp(prefix="feeds-chaos.")
    passed_all, met_all = True, True
    for seed in seeds:
        passed, met = run(binary, seed, int(options["--seconds"]), work)
        passed_all, met_all = passed_all and passed, met_all and met
    print(f"runs {'all passed' if passed_all else 'FAILED'}; delay goal "
          f"{'met' if met_all else 'missed'}; reports and output in {work}")
    return 0 if passed_all and met_all else 1


if __name__ == "__main__":
    sys.exit(main())
