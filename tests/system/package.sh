# SPDX-License-Identifier: MIT
# Sourced by tests/system/run: the units' confinement, the package's upgrade,
# removal and purge, and what the journal says of it all.

# make_previous_packages DIR DEB...: the same packages with a lower version,
# as the release before this one, to upgrade from.
make_previous_packages() {
  local dir=$1 deb tree
  shift
  mkdir -p "$dir"
  for deb; do
    tree=$dir/tree
    dpkg-deb -R "$deb" "$tree"
    sed -i "s/^Version: .*/Version: $version~previous/" "$tree/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$tree" "$dir/" >/dev/null
    rm -rf "$tree"
  done
}

check_security() {
  local u out exposure figures= over=
  ((${#units[@]} >= 2)) || { bad "no units to look at"; return; }
  for u in "${units[@]}"; do
    out=$(on systemd-analyze security --no-pager "$u" 2>&1)
    exposure=$(sed -n "s/.*Overall exposure level for ${u//./\\.}: \([0-9][0-9.]*\) .*/\1/p" <<<"$out")
    [[ -n $exposure ]] || { bad "systemd-analyze security $u: $(tail -3 <<<"$out")"; return; }
    figures+="$u $exposure, "
    awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }' || over+="$u "
  done
  [[ -z $over ]] || { bad "over 1.5: ${figures%, }"; return; }
  say "as loaded by the booted systemd: ${figures%, } (at most 1.5)"
}

# apt_install DIR: the packages of /root/debs/DIR, as a newer or older version.
apt_install() {
  local debs=() d
  for d in "$root/root/debs/$1/"*.deb; do debs+=("/root/debs/$1/$(basename "$d")"); done
  apt_get install --allow-downgrades "${debs[@]}"
}

check_upgrade() {
  local status=0
  upgrade || status=$?
  on systemctl disable --now picdem-log-serve.service 2>/dev/null || true
  return "$status"
}
upgrade() {
  local out conf_sum logger_run follower_run serve_run serve_user_before u after serve_user
  # The release before, to upgrade from (installed over this one), with the
  # page server enabled as well.
  out=$(apt_install previous 2>&1) || { bad "apt-get install of $version~previous: $(tail -5 <<<"$out")"; return; }
  wait_until 20 logger_active || { bad "the logger is not active under $version~previous"; return; }
  on systemctl enable --now picdem-log-serve.service 2>/dev/null ||
    { bad "systemctl enable --now picdem-log-serve under $version~previous failed"; return; }
  conf_sum=$(on md5sum /etc/picdem-logger/follow.conf)
  logger_run=$(prop picdem-logger.service InvocationID)
  follower_run=$(prop picdem-log-follow.service InvocationID)
  serve_run=$(prop picdem-log-serve.service InvocationID)
  serve_user_before=$(prop picdem-log-serve.service User)
  out=$(apt_install current 2>&1) || { bad "apt-get install of $version: $(tail -5 <<<"$out")"; return; }
  [[ $(on dpkg-query -W -f '${Version}' picdem-logger) == "$version" ]] || { bad "not upgraded"; return; }
  for u in picdem-logger.service picdem-log-follow.service picdem-log-serve.service; do
    after="$(on systemctl is-enabled "$u") $(prop "$u" ActiveState)"
    [[ $after == "enabled active" ]] || { bad "$u after the upgrade: $after"; return; }
  done
  [[ $(prop picdem-logger.service InvocationID) != "$logger_run" &&
    $(prop picdem-log-follow.service InvocationID) != "$follower_run" &&
    $(prop picdem-log-serve.service InvocationID) != "$serve_run" ]] ||
    { bad "the upgrade did not stop and start all three units"; return; }
  u=$(on ps -o user= -p "$(prop picdem-log-follow.service MainPID)")
  [[ $u == picdem-log ]] || { bad "the follower runs as $u after the upgrade"; return; }
  serve_user=$(on ps -o user= -p "$(prop picdem-log-serve.service MainPID)")
  [[ $serve_user == picdem-log-serve ]] || { bad "the server runs as $serve_user after the upgrade"; return; }
  wait_until 20 eval '[[ -n $(served_utc) ]]' || { bad "no record at /api/latest after the upgrade"; return; }
  [[ $(on md5sum /etc/picdem-logger/follow.conf) == "$conf_sum" ]] || { bad "the upgrade changed follow.conf"; return; }
  [[ $(on stat -c '%a %U:%G' /etc/picdem-logger/follow.conf) == "640 root:picdem-log" ]] ||
    { bad "follow.conf after the upgrade: $(on stat -c '%a %U:%G' /etc/picdem-logger/follow.conf)"; return; }
  logger_logging || { bad "no records after the upgrade"; return; }
  local delivered
  delivered=$(compare_states) || { bad "$delivered"; return; }
  say "$version~previous -> $version: the three units stopped and started again (new invocations), still enabled" \
    "and active; the follower as picdem-log, the server as $serve_user (was $serve_user_before), serving;" \
    "follow.conf kept as edited, 640 root:picdem-log; logging; $delivered"
}

check_remove() {
  local out left= f state
  out=$(apt_get remove picdem-logger picdem-board-sim 2>&1) || { bad "apt-get remove: $(tail -5 <<<"$out")"; return; }
  ! on pgrep '^picdem' >/dev/null || { bad "still running: $(on pgrep -a picdem)"; return; }
  for f in /usr/bin/picdem-logger /usr/bin/picdem-log /lib/systemd/system/picdem-logger.service; do
    ! on test -e "$f" || left+="$f "
  done
  [[ -z $left ]] || { bad "left behind: $left"; return; }
  for f in /etc/logrotate.d/picdem-logger /etc/picdem-logger/follow.conf "$log"; do
    on test -f "$f" || { bad "apt-get remove took $f"; return; }
  done
  on test -L /etc/systemd/system/multi-user.target.wants/picdem-logger.service ||
    { bad "apt-get remove took the enablement, which purge should"; return; }
  ! on getfacl -cp /var/lib/prometheus/node-exporter | grep -q picdem-log || { bad "the textfile folder keeps picdem-log's entry"; return; }
  state=$(prop picdem-logger.service LoadState)/$(prop picdem-logger.service ActiveState)
  say "no picdem process left, picdem-logger.service $state; programs and units gone;" \
    "rotation, follow.conf, enablement and the log ($(records_of "$log" | wc -l) records) kept; textfile ACL entry taken back"
}

check_purge() {
  local out f kept u
  out=$(apt_get purge picdem-logger 2>&1) || { bad "apt-get purge: $(tail -5 <<<"$out")"; return; }
  for f in /etc/picdem-logger /etc/logrotate.d/picdem-logger /etc/systemd/system/multi-user.target.wants/picdem-logger.service \
    /etc/systemd/system/multi-user.target.wants/picdem-log-follow.service; do
    ! on test -e "$f" -o -L "$f" || { bad "apt-get purge left $f"; return; }
  done
  ! on dpkg-query -W picdem-logger >/dev/null 2>&1 || { bad "dpkg still knows picdem-logger"; return; }
  kept=$(on sh -c 'ls /var/log/picdem-logger')
  [[ $kept == *temp.log* ]] || { bad "the logs went with the purge: $kept"; return; }
  for u in picdem-log picdem-log-serve; do
    on getent passwd "$u" >/dev/null || { bad "the user $u went, Debian leaves system users"; return; }
  done
  say "configuration, rotation and enablement gone; logs kept ($(tr '\n' ' ' <<<"$kept")); users picdem-log and picdem-log-serve kept;" \
    "/var/lib/picdem-logger: $(on sh -c 'ls /var/lib/picdem-logger 2>/dev/null | tr "\n" " "' || true)"
}

# A boot with /var/log on a tmpfs keeps its journal in /run: saved for check 9.
save_volatile_journal() {
  local u
  for u in "${units[@]}"; do
    on journalctl -u "$u" -o short-unix --no-pager | sed "s/^/$u /" >>"$tmp/journal-volatile"
  done
}

# Lines that read as trouble: systemd's own at warning or worse, and the
# programs' words (their standard error is logged at info).
trouble_re='error|fail|fatal|denied|refus|cannot|can.t |unable|warn|invalid|not found|no such|timed? ?out|killed|dump|abort'

check_journal() {
  local u all found excluded
  : >"$tmp/journal"
  : >"$tmp/journal-warnings"
  for u in "${units[@]}"; do
    journalctl -D "$root/var/log/journal" -u "$u" -o short-unix --no-pager | sed "s/^/$u /" >>"$tmp/journal"
    journalctl -D "$root/var/log/journal" -u "$u" -p warning -o short-unix --no-pager |
      sed "s/^/$u /" >>"$tmp/journal-warnings"
  done
  cat "$tmp/journal-volatile" >>"$tmp/journal" 2>/dev/null || true
  all=$(grep -vc -- '-- No entries --' "$tmp/journal")
  # The deliberate faults' windows, with 2 s for their last lines.
  # Systemd's warnings count whatever they say; the deliberate faults'
  # windows are left out, with 2 s for their last lines.
  found=$(awk -v windows="$tmp/windows" -v re="$trouble_re" '
      BEGIN { while ((getline w < windows) > 0) { split(w, f, " "); from[++n] = f[1]; to[n] = f[2] + 2 } }
      $2 !~ /^[0-9]+\.[0-9]+$/ || seen[$0]++ { next }
      { for (i = 1; i <= n; i++) if ($2 >= from[i] && $2 <= to[i]) { out++; print > (windows ".lines"); next } }
      FILENAME ~ /warnings$/ || tolower($0) ~ re { print }
      END { print out + 0 > "/dev/stderr" }' "$tmp/journal-warnings" "$tmp/journal" 2>"$tmp/excluded")
  excluded=$(cat "$tmp/excluded")
  note "journal: $all lines of ${units[*]}; $excluded in the windows of $(cut -d' ' -f3- "$tmp/windows" | paste -sd, -) left out, of which these read as errors:"
  # Without time, host and process id: each kind of line once.
  cut -d' ' -f1,4- "$tmp/windows.lines" 2>/dev/null | sed -E 's/\[[0-9]+\]:/:/' | grep -aiE "$trouble_re" | sort | uniq -c |
    sed 's/^/system:   /' || true
  if [[ -n $found ]]; then
    note "journal: lines that read as errors:"
    sed 's/^/system:   /' <<<"$found"
    bad "$(wc -l <<<"$found") lines that read as errors outside the deliberate faults"
    return
  fi
  say "$all lines, none that reads as an error outside the windows of the deliberate faults ($excluded lines there)"
}
