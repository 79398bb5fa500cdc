# SPDX-License-Identifier: MIT
# Sourced by tests/system/run: the log's rotation by the system's logrotate,
# and the log and its folder across reboots.

# The rotation is weekly: an old date for the log in logrotate's state makes
# it due, as a week later would.
make_rotation_due() {
  on sh -c 'state=/var/lib/logrotate/status
    { [ -f $state ] && grep -v "^\"$1\" " $state || echo "logrotate state -- version 2"
      echo "\"$1\" 2000-1-1-0:0:0"; } >$state.new && mv $state.new $state' sh "$log"
}

# clean FILE [zcat]: no NUL byte, and every line a record or a comment;
# prints what is wrong.
clean() {
  local read=(cat) nuls others
  [[ ${2:-} == zcat ]] && read=(zcat)
  nuls=$(on "${read[@]}" "$1" | tr -cd '\000' | wc -c)
  others=$(on "${read[@]}" "$1" | grep -avcE "$record_re|^#") || true
  ((nuls == 0 && others == 0)) || {
    echo "$1: $nuls NUL bytes, $others lines neither record nor comment"
    return 1
  }
}

# rotate: logrotate.service, as its timer starts it, with the rotation due.
rotate() {
  make_rotation_due
  on systemctl start logrotate.service || return 1
  [[ $(prop logrotate.service Result) == success ]]
}

check_rotation_first() {
  rotate || { bad "logrotate.service: $(prop logrotate.service Result)"; return; }
  local copied last first step problem
  copied=$(records_of "$log.1" | wc -l)
  ((copied > 0)) || { bad "no records in $log.1 after the rotation"; return; }
  wait_until 20 log_has 3 0 || { bad "$(records_after 0) records in the live log 20 s after the rotation"; return; }
  last=$(records_of "$log.1" | tail -1)
  first=$(records_of "$log" | head -1)
  step=$(printf '%s\n' "$last" "$first" | steps_of)
  # At one record a second, the copy and the truncation may lose one.
  ((step >= 1 && step <= 3)) || { bad "the live log goes on $step s after the copy's last record"; return; }
  problem=$(clean "$log.1" && clean "$log") || { bad "$problem"; return; }
  say "logrotate.service with the rotation due: $log.1 has $copied records up to ${last%%;°C*}," \
    "the live log goes on ${step}s later (${first%%;°C*}); no NUL byte, every line a record or comment"
}

check_rotation_second() {
  local before
  before=$(records_of "$log.1" | wc -l)
  rotate || { bad "logrotate.service: $(prop logrotate.service Result)"; return; }
  on gzip -t "$log.2.gz" 2>/dev/null || { bad "no intact $log.2.gz after the second rotation"; return; }
  local compressed copied problem
  compressed=$(on zcat "$log.2.gz" | grep -caE "$record_re")
  ((compressed == before)) || { bad "$log.2.gz has $compressed records, $log.1 had $before"; return; }
  copied=$(records_of "$log.1" | wc -l)
  wait_until 20 log_has 3 0 || { bad "$(records_after 0) records in the live log 20 s after the rotation"; return; }
  problem=$(clean "$log.2.gz" zcat && clean "$log.1" && clean "$log") || { bad "$problem"; return; }
  say "$log.2.gz (gzip -t) holds the $compressed records of the first copy, $log.1 $copied," \
    "the live log $(records_after 0); none torn"
}

# What the host sees of the log while the container is off.
remember_log() {
  lines_before_reboot=$(wc -l <"$root$log")
  last_before_reboot=$(tail -1 "$root$log")
}

check_reboot() {
  local u state
  for u in picdem-logger.service picdem-log-follow.service; do
    state="$(on systemctl is-enabled "$u") $(prop "$u" ActiveState)"
    [[ $state == "enabled active" ]] || { bad "$u after the reboot: $state"; return; }
  done
  [[ $(on sed -n "${lines_before_reboot}p" "$log") == "$last_before_reboot" ]] ||
    { bad "the log does not begin with what it held at the power-off"; return; }
  wait_until 20 log_has 2 "$lines_before_reboot" ||
    { bad "$(records_after "$lines_before_reboot") records after the reboot"; return; }
  on tail -n +"$((lines_before_reboot + 1))" "$log" | grep -qx '# HOSTNAME: picdem-system-test' ||
    { bad "no start-up lines after the reboot"; return; }
  say "both units enabled and active again; the log kept its $lines_before_reboot lines and goes on:" \
    "$(records_after "$lines_before_reboot") records since the boot"
}

check_tmpfs_boot() {
  local fs folder tmpfiles
  fs=$(on findmnt -n -o FSTYPE /var/log)
  [[ $fs == tmpfs ]] || { bad "/var/log is $fs"; return; }
  folder=$(on stat -c '%F %a %U:%G' /var/log/picdem-logger 2>&1)
  [[ $folder == "directory 755 root:root" ]] || { bad "/var/log/picdem-logger on the fresh tmpfs: $folder"; return; }
  tmpfiles=$(prop systemd-tmpfiles-setup.service Result)
  wait_until 20 log_has 2 0 || {
    bad "$(records_after 0) records; picdem-logger.service $(prop picdem-logger.service ActiveState)," \
      "$(prop picdem-logger.service Result), status $(prop picdem-logger.service ExecMainStatus)"
    return
  }
  say "/var/log a fresh tmpfs; /var/log/picdem-logger made at boot ($folder, systemd-tmpfiles-setup $tmpfiles);" \
    "picdem-logger.service $(prop picdem-logger.service ActiveState), $(records_after 0) records there"
}
