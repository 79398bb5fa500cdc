# SPDX-License-Identifier: MIT
# Sourced by tests/system/run: the install, and picdem-logger.service on the
# emulated board as systemd runs, stops, kills and restarts it.

units=()
dropins=/etc/systemd/system/picdem-logger.service.d
# The test's stand-in for the board: the emulator runs the unit's own
# command, as the installed unit has it.
board_dropin() {
  printf '[Service]\nExecStart=\nExecStart=/usr/bin/picdem-board-sim -- %s\n' \
    "$(on sed -n 's/^ExecStart=//p' /lib/systemd/system/picdem-logger.service)"
}

logger_active() { [[ $(prop picdem-logger.service ActiveState) == active ]]; }
# log_has N SKIP: the log has N records after its first SKIP lines.
log_has() { (($(records_after "$2") >= $1)); }
# Starts the logger (or waits for systemd to) and waits for its first
# record, by which time its signal handlers are in place.
logger_logging() {
  local skip
  skip=$(lines_of "$log")
  [[ ${1:-} == start ]] && on systemctl start picdem-logger.service
  wait_until 20 log_has 1 "$skip"
}
# steps_within STEPS N: every step is N or N+1 seconds (a cycle takes a few
# ms, so the seconds drift), and there is at least one.
steps_within() {
  [[ -n $1 ]] && awk -v n="$2" '{ for (i = 1; i <= NF; i++) if ($i < n || $i > n + 1) exit 1 }' <<<"$1"
}

check_install() {
  local debs=() d out
  for d in "${current[@]}"; do debs+=("/root/debs/current/$(basename "$d")"); done
  # The root has every dependency and no package lists: a new dependency
  # fails here by name.
  out=$(apt_get install "${debs[@]}" 2>&1) ||
    { bad "apt-get install: $(tail -5 <<<"$out")"; return; }
  mapfile -t units < <(on dpkg-query -L picdem-logger | sed -n 's|^/lib/systemd/system/\([^/]*\.service\)$|\1|p')
  ((${#units[@]} >= 2)) || { bad "the package ships the units: ${units[*]}"; return; }
  local u enabled state started
  for u in "${units[@]}"; do
    enabled=$(on systemctl is-enabled "$u") || true
    state=$(prop "$u" ActiveState)/$(prop "$u" LoadState)
    started=$(prop "$u" ExecMainStartTimestampMonotonic)
    [[ $enabled == disabled && $state == inactive/loaded && $started == 0 ]] ||
      { bad "$u is $enabled, $state, started at $started after the install"; return; }
  done
  local folder conf user acl uid shell
  folder=$(on stat -c '%F %a %U:%G' /var/log/picdem-logger)
  [[ $folder == "directory 755 root:root" ]] || { bad "/var/log/picdem-logger: $folder"; return; }
  conf=$(on stat -c '%a %U:%G' /etc/picdem-logger/follow.conf)
  [[ $conf == "640 root:picdem-log" ]] || { bad "follow.conf is $conf, not 640 root:picdem-log"; return; }
  user=$(on getent passwd picdem-log) || { bad "no user picdem-log"; return; }
  IFS=: read -r _ _ uid _ _ _ shell <<<"$user"
  ((uid < 1000)) && [[ $shell == /usr/sbin/nologin ]] || { bad "picdem-log: $user"; return; }
  local serve_user serve_uid serve_groups
  serve_user=$(on getent passwd picdem-log-serve) || { bad "no user picdem-log-serve"; return; }
  IFS=: read -r _ _ serve_uid _ _ _ shell <<<"$serve_user"
  ((serve_uid < 1000 && serve_uid != uid)) && [[ $shell == /usr/sbin/nologin ]] ||
    { bad "picdem-log-serve: $serve_user"; return; }
  serve_groups=$(on id -Gn picdem-log-serve)
  [[ " $serve_groups " != *" picdem-log "* ]] || { bad "picdem-log-serve is in the groups $serve_groups"; return; }
  local textfiles=/var/lib/prometheus/node-exporter
  acl=$(on getfacl -cp "$textfiles")
  grep -qx 'user:picdem-log:rwx' <<<"$acl" || { bad "no ACL entry for picdem-log on $textfiles: $acl"; return; }
  # prometheus-node-exporter installed again later: its folder's trigger.
  on setfacl -x u:picdem-log "$textfiles"
  on dpkg-trigger --no-await "$textfiles" && on dpkg --triggers-only picdem-logger >/dev/null 2>&1
  on getfacl -cp "$textfiles" | grep -qx 'user:picdem-log:rwx' ||
    { bad "the trigger of $textfiles gave picdem-log no entry"; return; }
  say "apt-get installed $version; ${units[*]} disabled and never started; /var/log/picdem-logger $folder;" \
    "follow.conf $conf; system user picdem-log (uid $uid, nologin); system user picdem-log-serve (uid $serve_uid," \
    "nologin, groups $serve_groups); $textfiles user:picdem-log:rwx, again after its trigger"
}

check_logger_runs() {
  on mkdir -p "$dropins"
  put "$(board_dropin)" "$dropins/board-sim.conf"
  on systemctl daemon-reload
  on systemctl enable --now picdem-logger.service >/dev/null 2>&1 || { bad "systemctl enable --now failed"; return; }
  [[ $(on systemctl is-enabled picdem-logger.service) == enabled ]] || { bad "not enabled"; return; }
  wait_until 45 log_has 3 0 || { bad "$(records_after 0) records in 45 s: $(on tail -3 "$log")"; return; }
  local interval steps main
  interval=$(prop picdem-logger.service Environment)
  steps=$(records_of "$log" | tail -3 | steps_of)
  steps_within "$steps" 10 || { bad "steps of $steps s between records, wanted 10 ($interval)"; return; }
  on head -1 "$log" | grep -qx '# HOSTNAME: picdem-system-test' || { bad "first line: $(on head -1 "$log")"; return; }
  on grep -q 'Communication established' "$log" || { bad "no found line in the log"; return; }
  main=$(on ps -o comm= -p "$(prop picdem-logger.service MainPID)")
  say "enable --now: enabled, active (main process $main, the logger its child); records at steps of" \
    "$steps s ($interval): $(records_of "$log" | tail -1)"
}

check_interval_edit() {
  printf '[Service]\nEnvironment=PICDEM_INTERVAL=1\n' >"$root/root/interval.conf"
  # systemctl edit wants a terminal; its editor copies the drop-in in.
  on script -qec "SYSTEMD_EDITOR='cp /root/interval.conf' systemctl edit picdem-logger.service" /dev/null >/dev/null
  on grep -qx 'Environment=PICDEM_INTERVAL=1' "$dropins/override.conf" || { bad "systemctl edit wrote no override.conf"; return; }
  local skip steps
  skip=$(lines_of "$log")
  on systemctl restart picdem-logger.service
  wait_until 30 log_has 5 "$skip" || { bad "$(records_after "$skip") records in 30 s after the restart"; return; }
  steps=$(on tail -n +"$((skip + 1))" "$log" | grep -aE "$record_re" | steps_of)
  steps_within "$steps" 1 || { bad "steps of $steps s after the edit, wanted 1"; return; }
  say "systemctl edit wrote $dropins/override.conf, reloaded; after a restart steps of $steps s ($(prop picdem-logger.service Environment))"
}

check_stop() {
  on systemctl stop picdem-logger.service
  local got
  got="$(prop picdem-logger.service ActiveState) $(prop picdem-logger.service Result) $(prop picdem-logger.service ExecMainStatus)"
  [[ $got == "inactive success 15" ]] || { bad "after systemctl stop: ActiveState, Result, status: $got"; return; }
  logger_logging start || { bad "no records after systemctl start"; return; }
  say "systemctl stop: ActiveState, Result, status: $got; started again"
}

# A check that finds the logger stopped by the one before starts it.
logger_up() {
  logger_active && return 0
  on systemctl reset-failed picdem-logger.service
  logger_logging start
}

check_clean_signals() {
  local pair sig want pid restarts got seen=
  logger_up || { bad "the logger does not start: $(prop picdem-logger.service Result)"; return; }
  for pair in TERM:15 HUP:0 QUIT:3; do
    sig=${pair%:*} want=${pair#*:}
    pid=$(on pgrep -x picdem-logger) || { bad "no logger running before SIG$sig"; return; }
    restarts=$(prop picdem-logger.service NRestarts)
    on kill -s "$sig" "$pid"
    wait_until 15 eval '[[ $(prop picdem-logger.service ActiveState) != active ]]'
    sleep 1
    got="$(prop picdem-logger.service SubState) $(prop picdem-logger.service Result)"
    got+=" $(prop picdem-logger.service ExecMainStatus) $(prop picdem-logger.service NRestarts)"
    [[ $got == "dead success $want $restarts" ]] ||
      { bad "after kill -$sig: SubState, Result, status, restarts: $got, wanted dead success $want $restarts"; return; }
    seen+="$sig: $got; "
    logger_logging start || { bad "no records after the start following SIG$sig"; return; }
  done
  say "kill -s SIG of the logger: SubState, Result, status, restarts: ${seen%; } (no restart scheduled)"
}

check_kill() {
  local restart_sec pid restarts t0 t1 delay result
  restart_sec=$(prop picdem-logger.service RestartUSec)
  [[ $restart_sec =~ ^([0-9]+)s$ ]] || { bad "RestartSec is $restart_sec"; return; }
  restart_sec=${BASH_REMATCH[1]}
  logger_up || { bad "the logger does not start: $(prop picdem-logger.service Result)"; return; }
  pid=$(on pgrep -x picdem-logger) || { bad "no logger running"; return; }
  restarts=$(prop picdem-logger.service NRestarts)
  window_start "kill -9"
  t0=$(date +%s)
  on kill -9 "$pid"
  wait_until 10 eval '[[ $(prop picdem-logger.service SubState) == auto-restart ]]' ||
    { bad "no restart scheduled: $(prop picdem-logger.service SubState)"; return; }
  result="$(prop picdem-logger.service Result), status $(prop picdem-logger.service ExecMainStatus)"
  wait_until $((restart_sec + 20)) eval '(($(prop picdem-logger.service NRestarts) > restarts)) && logger_active' ||
    { bad "not restarted in $((restart_sec + 20)) s"; return; }
  t1=$(on systemctl show -P ExecMainStartTimestamp --timestamp=unix picdem-logger.service)
  delay=$((${t1#@} - t0))
  ((delay >= restart_sec - 1 && delay <= restart_sec + 15)) ||
    { bad "restarted ${delay}s after the kill, RestartSec=${restart_sec}s"; return; }
  logger_logging || { bad "no records after the restart"; return; }
  window_end
  say "Result $result (the emulator passes on the logger's death); restarted ${delay}s after the kill" \
    "(RestartSec=${restart_sec}s of the unit), restarts $restarts -> $(prop picdem-logger.service NRestarts), logging again"
}

# The failed start that systemd is about to retry: "Result, status".
failed_start() {
  local snapshot
  snapshot=$(on systemctl show -p SubState -p Result -p ExecMainStatus picdem-logger.service)
  [[ $(field "$snapshot" SubState) == auto-restart ]] &&
    echo "$(field "$snapshot" Result), status $(field "$snapshot" ExecMainStatus)"
}

check_board_unplugged() {
  # RestartSec shortened for this check only, so that two failed starts and
  # the recovery fit in a few seconds; check 3c waited out the unit's own.
  put $'[Service]\nRestartSec=2s' "$dropins/zz-test-restart.conf"
  on mv "$dropins/board-sim.conf" /root/board-sim.conf
  on systemctl daemon-reload
  window_start "board unplugged"
  local restarts status=
  restarts=$(prop picdem-logger.service NRestarts)
  on systemctl restart picdem-logger.service
  wait_until 20 eval '(($(prop picdem-logger.service NRestarts) >= restarts + 2)) && status=$(failed_start)'
  local fatal
  fatal=$(on journalctl -u picdem-logger.service --since "@${window_from%.*}" -o cat | grep -m1 '^Fatal error> ')
  local after_restarts
  after_restarts=$(prop picdem-logger.service NRestarts)
  # The board is back, whatever happened: the next restart by systemd finds it.
  on mv /root/board-sim.conf "$dropins/board-sim.conf"
  on systemctl daemon-reload
  local skip back=
  skip=$(lines_of "$log")
  wait_until 20 log_has 2 "$skip" && back=1
  window_end
  on rm "$dropins/zz-test-restart.conf"
  on systemctl daemon-reload
  [[ $status == "exit-code, status 17" ]] ||
    { bad "without the board: restarts $restarts -> $after_restarts, the last failed start: ${status:-none seen}"; return; }
  [[ -n $fatal ]] || { bad "no 'Fatal error>' line in the journal"; return; }
  [[ -n $back ]] || { bad "no records within 20 s of the board's return"; return; }
  say "without the board: $status, journal '$fatal', restarted by systemd every 2 s (test drop-in)," \
    "restarts $restarts -> $after_restarts; board back: logging again, $(prop picdem-logger.service ActiveState)"
}
