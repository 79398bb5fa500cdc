# SPDX-License-Identifier: MIT
# Sourced by tests/system/run: the booted container (boot, commands in it,
# power-off) and the report of the checks.

# --- the report: one line per check, with its evidence

passed=0
failed=0
failed_checks=()
evidence=

# check ID TITLE FUNCTION [ARG...]: FUNCTION sets $evidence (through say or
# bad) and returns non-zero on a failure.
check() {
  local id=$1 title=$2
  shift 2
  evidence=
  if "$@"; then
    echo "system: pass: $id $title: $evidence"
    passed=$((passed + 1))
  else
    echo "system: FAIL: $id $title: $evidence"
    failed=$((failed + 1))
    failed_checks+=("$id")
  fi
}
say() { evidence="$*"; }
bad() {
  evidence="$*"
  return 1
}
note() { echo "system: $*"; }

# --- the container

boot_count=0
nspawn_pid=
leader=
cgroups=()

# nspawn outside a service manager puts its payload under its own cgroup;
# started from the root cgroup it leaves its empty cgroups there. So it runs
# in a cgroup of this test's own, removed at the end.
make_cgroups() {
  local name=picdem-system-test.$$ base
  if [[ $(stat -fc %T /sys/fs/cgroup) == cgroup2fs ]]; then
    base=(/sys/fs/cgroup)
  else
    base=(/sys/fs/cgroup/systemd /sys/fs/cgroup/unified)
  fi
  for b in "${base[@]}"; do
    [[ -d $b ]] || continue
    mkdir "$b/$name"
    cgroups+=("$b/$name")
  done
}
remove_cgroups() {
  local c
  for c in "${cgroups[@]}"; do
    [[ -d $c ]] && find "$c" -depth -type d -exec rmdir {} + 2>/dev/null
  done
  cgroups=()
}

# on COMMAND...: runs COMMAND in the container's namespaces and root, as root,
# with a plain environment (not through the container's manager: without
# registration systemd-run --machine has no machine to talk to).
on() {
  nsenter --target "$leader" --mount --uts --ipc --net --pid --cgroup --root --wd -- \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    TERM=dumb SYSTEMD_PAGER=cat SYSTEMD_COLORS=0 "$@"
}

# The container's PID 1 as the host sees it: the child of nspawn that is
# process 1 in its own namespace.
find_leader() {
  local child
  for child in $(cat /proc/"$nspawn_pid"/task/*/children 2>/dev/null); do
    if [[ $(awk '$1 == "NSpid:" { print $NF }' /proc/"$child"/status 2>/dev/null) == 1 ]]; then
      echo "$child"
      return 0
    fi
  done
  return 1
}

# boot [NSPAWN_OPTION...]: boots the root in the background and waits until
# systemd in it has finished starting up; prints the state it reached and,
# when degraded, the failed units. Fails when it does not come up.
boot() {
  boot_count=$((boot_count + 1))
  local console=$tmp/console-$boot_count.log state= i
  (
    for c in "${cgroups[@]}"; do echo "$BASHPID" >"$c/cgroup.procs"; done
    exec systemd-nspawn --directory="$root" --boot --register=no --keep-unit --private-network \
      --machine=picdem-system-test --console=read-only "$@" </dev/null >"$console" 2>&1
  ) &
  nspawn_pid=$!
  leader=
  for ((i = 0; i < 600; i++)); do
    leader=$(find_leader) && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n $leader ]] || {
    note "boot $boot_count: no container: $(tail -20 "$console")"
    return 1
  }
  # Until PID 1 listens, systemctl cannot connect and says "offline".
  for ((i = 0; i < 120; i++)); do
    state=$(on timeout 120 systemctl is-system-running --wait 2>/dev/null) || true
    [[ $state == running || $state == degraded || $state == maintenance || $state == stopping ]] && break
    kill -0 "$leader" 2>/dev/null || break
    sleep 0.5
  done
  note "boot $boot_count ($*): systemd $state after ${SECONDS}s of the test, leader $leader"
  if [[ $state == degraded ]]; then
    note "boot $boot_count: failed units: $(on systemctl --failed --no-legend --plain | awk '{ printf "%s ", $1 }')"
  fi
  [[ $state == running || $state == degraded ]]
}

# Powers the container off through its PID 1 (SIGRTMIN+4 is systemd's
# poweroff), as a clean shutdown; kills it when it has not ended in 90 s.
poweroff() {
  [[ -n $nspawn_pid ]] || return 0
  local i status=0
  kill -s SIGRTMIN+4 "$leader" 2>/dev/null || true
  for ((i = 0; i < 900; i++)); do
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$nspawn_pid" 2>/dev/null; then
    note "boot $boot_count: no power-off in 90 s, killing the container"
    kill -9 "$leader" 2>/dev/null || true
  fi
  wait "$nspawn_pid" || status=$?
  nspawn_pid=
  leader=
  return "$status"
}

# --- helpers of the checks

log=/var/log/picdem-logger/temp.log
record_re='^[0-9]{1,2}\.[0-9]{1,2}\.[0-9]{4};[0-9]{1,2}:[0-9]{2}:[0-9]{2};[0-9]{1,3},[0-9];°C;-?[0-9]+;(ok|err);$'

# apt-get in the container, as an administrator runs it, without the
# recommended gnuplot-nox (a large download, of no use here).
apt_get() { on env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends "$@"; }

# put TEXT PATH: writes a file in the container.
put() { printf '%s\n' "$1" | on sh -c 'cat >"$1"' sh "$2"; }

# prop UNIT PROPERTY: one property of a unit, as systemctl show has it.
prop() { on systemctl show -P "$2" "$1"; }
# field SNAPSHOT PROPERTY: one property of the output of a systemctl show
# that asked for several, so that they belong to the same moment.
field() { sed -n "s/^$2=//p" <<<"$1"; }

# wait_until SECONDS COMMAND...: true once COMMAND is, false after SECONDS.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.5
  done
}

# The records of a file in the container, one a line.
records_of() { on cat "$1" 2>/dev/null | grep -aE "$record_re" || true; }
# How many records the log has after its first SKIP lines.
records_after() { on tail -n +"$(($1 + 1))" "$log" 2>/dev/null | grep -caE "$record_re" || true; }
lines_of() { on cat "$1" 2>/dev/null | wc -l; }

# The time of a record as seconds of its day.
seconds_of() { awk -F';' '{ split($2, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3] }'; }

# steps_of: the steps in seconds between successive records on standard input.
steps_of() { seconds_of | awk 'NR > 1 { d = $1 - last; if (d < 0) d += 86400; printf "%s%d", sep, d; sep = " " } { last = $1 }'; }

# Which of the deliberate faults' lines the journal check leaves out: the
# host's clock (the container's too) at the start and end of each, by name.
window_start() { window_from=$(date +%s.%N) window_name=$1; }
window_end() { echo "$window_from $(date +%s.%N) $window_name" >>"$tmp/windows"; }
