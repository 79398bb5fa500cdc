#!/usr/bin/env bash
# Measures picdem-logger against the emulated board in real time, interval 1 s:
# CPU, peak memory and context switches per cycle, how long a cycle takes, the
# start-up, how fast SIGTERM ends it, and which syscalls a cycle is made of.
# Usage: bench/run.sh [BUILD_DIR]   (BUILD_DIR defaults to build; about 100 s)
set -euo pipefail
export LC_ALL=C TZ=UTC # a '.' in EPOCHREALTIME; record stamps comparable to it

build=$(readlink -f "${1:-build}")
logger=$build/logger/picdem-logger
sim=$build/sim/picdem-board-sim
for program in "$logger" "$sim"; do
    [[ -x $program ]] || { echo "bench: $program is missing; build first" >&2; exit 1; }
done
command -v strace >/dev/null || { echo "bench: strace is missing (tools/packages.txt)" >&2; exit 1; }
(( EUID == 0 )) || { echo "bench: the logger must run as root" >&2; exit 1; }

cycles=60      # cycles measured in the long run, after its first record
short_runs=5   # extra runs for start-up and SIGTERM figures
traced=10      # cycles in the syscall count

work=$(mktemp -d)
started=()
cleanup() {
    for pid in "${started[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM # so that the EXIT trap ends what was started
mkfifo "$work/idle"
exec {idle}<>"$work/idle"

# Sleeps without forking: a read that times out on a pipe nobody writes to.
pause() {
    read -r -t "$1" -u "$idle" || true
}

# Pauses until the given time, in microseconds since the epoch.
pause_until() {
    local left=$(($1 - ${EPOCHREALTIME/./}))
    ((left <= 0)) || pause "$(printf '%d.%06d' $((left / 1000000)) $((left % 1000000)))"
}

# Prints "on-CPU-ns utime+stime-ticks voluntary involuntary VmHWM-kB" of a
# process: schedstat and switches summed over its threads, the ticks from the
# process-wide stat (which keeps the time of threads that ended).
sample() {
    local pid=$1 task ns rest key value ticks hwm=0 total_ns=0 vol=0 invol=0
    local -a stat
    for task in "/proc/$pid/task/"*; do
        read -r ns rest <"$task/schedstat"
        total_ns=$((total_ns + ns))
        while read -r key value rest; do
            case $key in
            voluntary_ctxt_switches:) vol=$((vol + value)) ;;
            nonvoluntary_ctxt_switches:) invol=$((invol + value)) ;;
            esac
        done <"$task/status"
    done
    while read -r key value rest; do
        [[ $key == VmHWM: ]] && hwm=$value
    done <"/proc/$pid/status"
    read -r rest <"/proc/$pid/stat"
    read -r -a stat <<<"${rest##*) }"
    ticks=$((stat[11] + stat[12]))
    echo "$total_ns $ticks $vol $invol $hwm"
}

parent_of() {
    local rest
    local -a stat
    read -r rest <"/proc/$1/stat"
    read -r -a stat <<<"${rest##*) }"
    echo "${stat[1]}"
}

# The logger under the emulated board, its pid and exec time written to a file
# by the shell that then becomes the logger.
launch() { # TAG [SIM OPTIONS...] -- [WRAPPER...]
    local tag=$1
    shift
    local -a options=()
    while [[ $1 != -- ]]; do
        options+=("$1")
        shift
    done
    shift
    # shellcheck disable=SC2016 # expanded by the shell that becomes the logger
    exec "$sim" "${options[@]}" -- "$@" bash -c 'echo "$$ ${EPOCHREALTIME/./}" >"$0"; exec "$1" 1' \
        "$work/$tag.pid" "$logger" 2>"$work/$tag.err"
}

# The pid file is written by one echo, so it is complete once it is not empty.
wait_for_file() {
    local deadline=$((${EPOCHREALTIME/./} + 10000000))
    until [[ -s $1 ]]; do
        ((${EPOCHREALTIME/./} < deadline)) || { echo "bench: no $1 after 10 s" >&2; exit 1; }
        pause 0.001
    done
}

# Starts a helper that sends SIGTERM to PID at the time fire_term gives it,
# its own start-up over by then. It writes when it sent the signal and when the
# process had exited: a pidfd turns readable the moment the exit is done, where
# polling /proc would see it up to a poll later.
arm_term() { # PID NAME
    mkfifo "$work/$2.at"
    python3 -c '
import os, select, signal, sys, time
pid = int(sys.argv[1])
exited = os.pidfd_open(pid)
at = int(sys.stdin.readline())
time.sleep(max(0.0, at / 1e6 - time.time()))
sent = time.time_ns() // 1000
os.kill(pid, signal.SIGTERM)
select.select([exited], [], [])
print(sent, time.time_ns() // 1000)' "$1" <>"$work/$2.at" >"$work/$2.term" &
    term_helper=$!
    started+=("$term_helper")
}

fire_term() { # NAME AT: returns once the process is gone
    echo "$2" >"$work/$1.at"
    wait "$term_helper"
}

# Reads the logger's output as it comes, stamping each line with its arrival.
# Takes samples of the logger and the emulator at the first record and after
# CYCLES more, then sends SIGTERM half-way through the wait that follows.
read_records() { # TAG CYCLES
    local tag=$1 last=$(($2 + 1)) line t n=0 pid exec_us
    # Runs in a subshell of its own: its helper must not outlive it.
    trap 'kill "${term_helper:-}" 2>/dev/null || true' EXIT
    trap 'exit 143' TERM
    exec 3>"$work/$tag.lines"
    while IFS= read -r -t 10 line; do
        t=${EPOCHREALTIME/./}
        echo "$t $line" >&3
        [[ $line == [0-9]* ]] || continue
        n=$((n + 1))
        if ((n == 1)); then
            read -r pid exec_us <"$work/$tag.pid"
            arm_term "$pid" "$tag"
        fi
        if ((n == 1 || n == last)); then
            sample "$pid" >"$work/$tag.logger.$n"
            sample "$(parent_of "$pid")" >"$work/$tag.sim.$n"
        fi
        if ((n == last)); then
            fire_term "$tag" $((t + 500000))
            echo "$exec_us $(<"$work/$tag.term")" >"$work/$tag.times"
        fi
    done
    exec 3>&-
}

# One run with generated readings: start-up, CYCLES cycles, SIGTERM while waiting.
run_plain() { # TAG CYCLES
    local tag=$1 reader simpid status=0
    mkfifo "$work/$tag.out"
    read_records "$tag" "$2" <"$work/$tag.out" &
    reader=$!
    started+=("$reader")
    echo "${EPOCHREALTIME/./}" >"$work/$tag.launch"
    launch "$tag" -- >"$work/$tag.out" &
    simpid=$!
    started+=("$simpid")
    wait "$reader" || true
    if [[ ! -s $work/$tag.times ]]; then
        echo "bench: run $tag: the logger fell silent or ended early:" >&2
        cat "$work/$tag.err" >&2
        exit 1
    fi
    wait "$simpid" || status=$?
    ((status == 15)) || { echo "bench: run $tag exited with $status, not 15" >&2; exit 1; }
}

# Waits for the COUNT-th "T withhold" in the exchange log and prints when it was seen.
wait_for_withhold() { # LOG COUNT
    local -a lines
    local seen deadline=$((${EPOCHREALTIME/./} + 20000000))
    while :; do
        mapfile -t lines <"$1"
        seen=0
        for line in "${lines[@]}"; do
            [[ $line == 'T withhold' ]] && seen=$((seen + 1))
        done
        ((seen >= $2)) && break
        ((${EPOCHREALTIME/./} < deadline)) || { echo "bench: no withheld reply in $1" >&2; exit 1; }
        pause 0.001
    done
    echo "${EPOCHREALTIME/./}"
}

good_cycles() { # N: scripted replies for N good cycles
    local i
    for ((i = 0; i < $1; i++)); do
        printf 'reply 40 0b\nreply 10 27 05\n'
    done
}

# Three good cycles, then two withheld temperature replies: the first times out
# while samples are taken before and after it, the second gets SIGTERM 0.3 s in.
run_withheld() {
    local simpid pid status=0 w1 w2
    { good_cycles 3; printf 'withhold\nwithhold\n'; } >"$work/withhold.script"
    : >"$work/withhold.log"
    launch withhold --script "$work/withhold.script" --log "$work/withhold.log" -- \
        >"$work/withhold.out" &
    simpid=$!
    started+=("$simpid")
    wait_for_file "$work/withhold.pid"
    read -r pid _ <"$work/withhold.pid"
    arm_term "$pid" withhold
    w1=$(wait_for_withhold "$work/withhold.log" 1)
    sample "$pid" >"$work/withhold.logger.a"
    sample "$simpid" >"$work/withhold.sim.a"
    pause_until $((w1 + 2300000)) # past the 2 s time-out, into the 5 s wait
    sample "$pid" >"$work/withhold.logger.b"
    sample "$simpid" >"$work/withhold.sim.b"
    w2=$(wait_for_withhold "$work/withhold.log" 2)
    fire_term withhold $((w2 + 300000))
    echo "$w1 $w2 $(<"$work/withhold.term")" >"$work/withhold.times"
    wait "$simpid" || status=$?
    ((status == 15)) || { echo "bench: withheld run exited with $status, not 15" >&2; exit 1; }
}

# TRACED good cycles and a withheld reply under strace; SIGTERM once the read has
# timed out.
run_traced() {
    local simpid pid status=0 w
    { good_cycles $((traced + 1)); echo withhold; } >"$work/trace.script"
    : >"$work/trace.log"
    launch trace --script "$work/trace.script" --log "$work/trace.log" -- \
        strace -f -qq -o "$work/trace" >"$work/trace.out" &
    simpid=$!
    started+=("$simpid")
    wait_for_file "$work/trace.pid"
    read -r pid _ <"$work/trace.pid"
    w=$(wait_for_withhold "$work/trace.log" 1)
    pause_until $((w + 2500000))
    kill -TERM "$pid"
    wait "$simpid" || status=$?
    ((status == 15)) || { echo "bench: traced run exited with $status, not 15" >&2; exit 1; }
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "bench: long run, $cycles cycles ($((cycles + 2)) s)" >&2
run_plain long "$cycles"
for ((i = 1; i <= short_runs; i++)); do
    echo "bench: short run $i of $short_runs" >&2
    run_plain "short$i" 1
done
echo "bench: withheld replies (12 s)" >&2
run_withheld
echo "bench: syscall count under strace ($((traced + 5)) s)" >&2
run_traced

# ---- figures ----
read -r l_ns0 l_tk0 l_v0 l_i0 _ <"$work/long.logger.1"
read -r l_ns1 l_tk1 l_v1 l_i1 l_hwm <"$work/long.logger.$((cycles + 1))"
read -r s_ns0 _ s_v0 s_i0 _ <"$work/long.sim.1"
read -r s_ns1 _ s_v1 s_i1 s_hwm <"$work/long.sim.$((cycles + 1))"
clk_tck=$(getconf CLK_TCK)

# Start-up and SIGTERM figures of all plain runs, in microseconds, a run a line.
for tag in long $(seq -f 'short%g' 1 "$short_runs"); do
    read -r launch_us <"$work/$tag.launch"
    read -r exec_us kill_us gone_us <"$work/$tag.times"
    first_us=$(awk '$2 ~ /^[0-9]/ { print $1; exit }' "$work/$tag.lines")
    echo "$((first_us - exec_us)) $((first_us - launch_us)) $((gone_us - kill_us))"
done >"$work/plain.us"

read -r w1 w2 wkill wgone <"$work/withhold.times"
read -r wl_ns0 _ wl_v0 wl_i0 _ <"$work/withhold.logger.a"
read -r wl_ns1 _ wl_v1 wl_i1 _ <"$work/withhold.logger.b"
read -r ws_ns0 _ _ _ _ <"$work/withhold.sim.a"
read -r ws_ns1 _ _ _ _ <"$work/withhold.sim.b"

# Median, min and max in ms of a column of microseconds.
spread() { # COLUMN
    awk -v c="$1" '{ print $c / 1000 }' | sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.1f, min %.1f, max %.1f", m, v[1], v[NR] }'
}

row() { printf '%-52s %s\n' "$1" "$2"; }

echo
echo "picdem-logger against the emulated board, interval 1 s, $(nproc) cores, $(uname -r)"
echo "long run: $cycles cycles after the first record; $short_runs short runs; build $build"
echo "load average: $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after (other work on the machine slows the timings)"
echo
row "measure" "value"
row "CPU per cycle, logger (schedstat)" \
    "$(awk -v a="$l_ns0" -v b="$l_ns1" -v n="$cycles" 'BEGIN { printf "%.0f us", (b - a) / n / 1000 }')"
row "CPU per cycle, logger (utime+stime)" \
    "$(awk -v a="$l_tk0" -v b="$l_tk1" -v n="$cycles" -v hz="$clk_tck" \
        'BEGIN { printf "%.0f us (%d ticks of %.0f ms in %d cycles)", (b - a) * 1e6 / hz / n, b - a, 1000 / hz, n }')"
row "CPU per cycle, picdem-board-sim (all threads)" \
    "$(awk -v a="$s_ns0" -v b="$s_ns1" -v n="$cycles" 'BEGIN { printf "%.0f us", (b - a) / n / 1000 }')"
row "peak resident memory (VmHWM), logger" "$l_hwm kB (picdem-board-sim: $s_hwm kB)"
row "context switches per cycle, logger" \
    "$(awk -v v="$((l_v1 - l_v0))" -v i="$((l_i1 - l_i0))" -v n="$cycles" \
        'BEGIN { printf "%.1f voluntary, %.2f involuntary", v / n, i / n }')"
row "context switches per cycle, picdem-board-sim" \
    "$(awk -v v="$((s_v1 - s_v0))" -v i="$((s_i1 - s_i0))" -v n="$cycles" \
        'BEGIN { printf "%.1f voluntary, %.2f involuntary", v / n, i / n }')"

# Cycle n starts when the 1 s wait after line n-1 ends, so line spacing minus
# 1 s is the cycle's duration (plus the wait's wake-up latency).
awk '$2 ~ /^[0-9]/ { print $1 }' "$work/long.lines" >"$work/arrivals"
row "cycle duration, mean: (t[N]-t[0])/N - 1 s" \
    "$(awk -v n="$cycles" 'NR == 1 { a = $1 } { b = $1 } END { printf "%.3f ms", ((b - a) / n - 1e6) / 1000 }' "$work/arrivals")"
row "cycle duration, each: t[n]-t[n-1] - 1 s (ms)" \
    "$(awk 'NR > 1 { print $1 - p - 1e6 } { p = $1 }' "$work/arrivals" | spread 1)"
# Arrival minus the second the record names: where in that second the cycle
# began, plus its duration. It creeps by the duration every cycle, and each
# time it passes a full second the stamps skip one.
row "line arrival after its stamp's second" \
    "$(awk -v n="$cycles" '$2 ~ /^[0-9]/ {
        split($2, f, ";"); split(f[2], hms, ":")
        s = hms[1] * 3600 + hms[2] * 60 + hms[3]
        off = ($1 % 86400e6 - s * 1e6) / 1000
        if (off < -43200e3) off += 86400e3
        if (!seen++) { first = lo = hi = off; s0 = s }
        if (off < lo) lo = off
        if (off > hi) hi = off
        last = off; s1 = s }
        END { if (s1 < s0) s1 += 86400
            printf "first %.1f, last %.1f, min %.1f, max %.1f ms; stamps %d s apart after %d cycles", first, last, lo, hi, s1 - s0, n }' "$work/long.lines")"
row "start to first record, from exec (ms, $((short_runs + 1)) runs)" "$(spread 1 <"$work/plain.us")"
row "start to first record, from launching the sim (ms)" "$(spread 2 <"$work/plain.us")"
row "SIGTERM to exit, while waiting (ms, $((short_runs + 1)) runs)" "$(spread 3 <"$work/plain.us")"
row "SIGTERM to exit, reply withheld" \
    "$(awk -v w="$w2" -v k="$wkill" -v g="$wgone" 'BEGIN {
        printf "%.1f ms (SIGTERM %.1f ms into the read; read start to exit %.1f ms)",
            (g - k) / 1000, (k - w) / 1000, (g - w) / 1000 }')"
row "one withheld read (2 s time-out), logger" \
    "$(awk -v a="$wl_ns0" -v b="$wl_ns1" -v v="$((wl_v1 - wl_v0))" -v i="$((wl_i1 - wl_i0))" \
        'BEGIN { printf "%.1f ms CPU, %d voluntary + %d involuntary switches", (b - a) / 1e6, v, i }')"
row "one withheld read (2 s time-out), picdem-board-sim" \
    "$(awk -v a="$ws_ns0" -v b="$ws_ns1" 'BEGIN { printf "%.1f ms CPU", (b - a) / 1e6 }')"

# Syscalls of the traced logger: per good cycle (between the first record's
# write and the last's), and from the last record to the exit (one 1 s wait,
# the withheld read, the start of the 5 s wait, SIGTERM).
echo
echo "syscalls of the logger under strace: per cycle ($traced good cycles), and in the"
echo "withheld cycle to the exit (1 s wait, 2 s withheld read, part of the 5 s wait)"
awk -v cycles="$traced" '
    function who(name, line) {
        if (name == "sendto" || name == "recvfrom") return "umockdev: socket protocol of an emulated ioctl"
        if (name == "clock_nanosleep") return "umockdev: usleep(0) after each emulated ioctl"
        if (name == "rt_sigprocmask") {
            if (line ~ /~\[/) { blocker = "umockdev"; return "umockdev: signals held per emulated ioctl" }
            if (line ~ /\[HUP QUIT TERM\]/) { blocker = "logger"; return "logger: signal mask around its waits" }
            return blocker == "umockdev" ? "umockdev: signals held per emulated ioctl" : "logger: signal mask around its waits"
        }
        if (name == "pselect6" || name == "select") return "libusb-0.1: 1 ms poll while no reply"
        if (name == "ppoll") return "logger: the wait"
        if (name == "write") return "logger: the record line"
        if (name == "close") return "libusb-0.1: usb_close"
        return "logger"
    }
    /^[0-9]+ +[a-z_0-9]+\(/ {
        name = $2; sub(/\(.*/, "", name)
        record = name == "write" && $0 ~ /write\(1, "[0-9]+\.[0-9]+\.[0-9]+;/
        if (records == 0) { records = record; next }
        phase = records <= cycles ? 1 : 2
        whose = who(name, $0)
        key = name "\t" whose
        if (!(key in seen)) { seen[key] = 1; keys[++nkeys] = key }
        count[phase, key]++
        total[phase]++
        if (whose ~ /^logger/) own[phase]++
        records += record
    }
    END {
        printf "  %-16s %9s %9s  %s\n", "syscall", "per cycle", "withheld", "whose"
        for (i = 1; i <= nkeys; i++) # most frequent first
            for (j = i + 1; j <= nkeys; j++)
                if (count[1, keys[j]] * 1000 + count[2, keys[j]] > count[1, keys[i]] * 1000 + count[2, keys[i]]) {
                    k = keys[i]; keys[i] = keys[j]; keys[j] = k
                }
        for (i = 1; i <= nkeys; i++) {
            k = keys[i]
            split(k, p, "\t")
            printf "  %-16s %9.1f %9d  %s\n", p[1], count[1, k] / cycles, count[2, k], p[2]
        }
        printf "  %-16s %9.1f %9d\n", "all", total[1] / cycles, total[2]
        printf "the logger'"'"'s own syscalls: %.1f of %.1f a cycle (%.0f%%); the rest is umockdev\n",
            own[1] / cycles, total[1] / cycles, 100 * own[1] / total[1]
        printf "carrying %.1f usbfs ioctls a cycle for libusb-0.1 (one usleep(0) each). In the\n",
            count[1, "clock_nanosleep\t" who("clock_nanosleep")] / cycles
        printf "withheld cycle libusb-0.1 polled %d times: %d emulated ioctls in all.\n",
            count[2, "pselect6\t" who("pselect6")], count[2, "clock_nanosleep\t" who("clock_nanosleep")]
    }' "$work/trace"
