# SPDX-License-Identifier: MIT
# Sourced by tests/system/run: picdem-log-follow.service delivering the log
# to the container's own Mosquitto and to node_exporter's textfile folder.

textfile=/var/lib/prometheus/node-exporter/picdem.prom
host=picdem-system-test
follow_conf="log = $log
state = /var/lib/picdem-logger/follow.state
from-start = yes

[mqtt]
host = 127.0.0.1

[prometheus]
file = $textfile"
# A subscriber that outlives reboots: a persistent session (-c, QoS 1) that
# the broker keeps across its own restarts, started before the follower.
subscriber_unit='[Unit]
Description=The system test'"'"'s subscriber to the follower'"'"'s topics
Wants=mosquitto.service
After=mosquitto.service
Before=picdem-log-follow.service

[Service]
ExecStart=/usr/bin/mosquitto_sub -h 127.0.0.1 -i picdem-system-test-sub -c -q 1 -F "%%r %%t %%p" -t picdem/# -t homeassistant/#
StandardOutput=append:/root/mqtt.log
Restart=on-failure
RestartSec=1

[Install]
WantedBy=multi-user.target'

# The states received, one payload a line.
states() { on grep -a "^[01] picdem/$host/state " /root/mqtt.log | cut -d' ' -f3-; }
# What the follower should send: every record of the log and its rotated
# copies once, as picdem-log json reads them, without the host.
expected_states() {
  on sh -c 'picdem-log json /var/log/picdem-logger/temp.log*; [ $? -le 1 ]' | sed 's/^{"host":"[^"]*",/{/'
}
# compare_states: every record that the log held at the call delivered
# within 30 s, none twice; prints the counts or what is wrong.
compare_states() {
  local want got newest twice missing
  want=$(expected_states)
  newest=$(tail -1 <<<"$want")
  [[ -n $newest ]] || {
    echo "no records in the log"
    return 1
  }
  wait_until 30 eval 'states | grep -qxF -- "$newest"' || {
    echo "the newest record was not delivered within 30 s; $(states | wc -l) states"
    return 1
  }
  got=$(states)
  twice=$(sort <<<"$got" | uniq -d | wc -l)
  missing=$(comm -23 <(sort -u <<<"$want") <(sort -u <<<"$got") | wc -l)
  ((twice == 0 && missing == 0)) || {
    echo "$(wc -l <<<"$want") records, $(wc -l <<<"$got") states: $twice sent twice, $missing missing"
    return 1
  }
  echo "$(wc -l <<<"$got") states for the $(wc -l <<<"$want") records of the log and its copies, none twice"
}

check_follower_delivers() {
  put "$subscriber_unit" /etc/systemd/system/picdem-test-subscriber.service
  on systemctl daemon-reload
  on systemctl enable --now picdem-test-subscriber.service 2>/dev/null
  # The session exists once the subscriber has a message.
  wait_until 20 eval 'on mosquitto_pub -h 127.0.0.1 -q 1 -t picdem/probe -m probe; on grep -q "picdem/probe probe" /root/mqtt.log' ||
    { bad "the subscriber got nothing from mosquitto: $(prop mosquitto.service ActiveState)"; return; }
  put "$follow_conf" /etc/picdem-logger/follow.conf
  on systemctl enable --now picdem-log-follow.service 2>/dev/null || { bad "systemctl enable --now picdem-log-follow failed"; return; }
  local delivered user topic prom seen exporter
  delivered=$(compare_states) || { bad "$delivered"; return; }
  # What a new subscriber gets at once: the retained messages.
  local retained
  retained=$(on mosquitto_sub -h 127.0.0.1 -C 4 -W 5 -t "picdem/$host/availability" \
    -t "homeassistant/+/picdem_$host/+/config" -F '%r %t %p' 2>/dev/null | cut -c1-120 | sort)
  for topic in "picdem/$host/availability online" "homeassistant/sensor/picdem_$host/temperature/config {" \
    "homeassistant/sensor/picdem_$host/light/config {" "homeassistant/binary_sensor/picdem_$host/saturated/config {"; do
    grep -qF "1 $topic" <<<"$retained" || { bad "not retained: ${topic% *}; retained: $retained"; return; }
  done
  user=$(on ps -o user= -p "$(prop picdem-log-follow.service MainPID)")
  [[ $user == picdem-log ]] || { bad "the follower runs as $user"; return; }
  wait_until 10 on test -s "$textfile" || { bad "no $textfile"; return; }
  prom=$(on stat -c '%U %a' "$textfile")
  [[ $prom == "picdem-log 644" ]] || { bad "$textfile is $prom"; return; }
  seen=$(on runuser -u prometheus -- grep '^picdem_records_total' "$textfile") ||
    { bad "the user prometheus reads no picdem_records_total in $textfile"; return; }
  exporter=$(on curl -sf http://127.0.0.1:9100/metrics | grep '^picdem_records_total') ||
    { bad "node_exporter serves no picdem_records_total"; return; }
  say "$delivered; retained availability and the three discovery configs; runs as $user;" \
    "$textfile $prom, the user prometheus reads '$seen', node_exporter serves '$exporter'"
}

check_follower_restart() {
  local before result
  before=$(states | wc -l)
  on systemctl restart picdem-log-follow.service
  wait_until 20 eval '(($(states | wc -l) >= before + 3))' || { bad "no new states after the restart"; return; }
  result=$(compare_states) || { bad "$result"; return; }
  say "$before states before the restart; $result"
}

check_follower_after_reboot() {
  [[ $(prop picdem-log-follow.service ActiveState) == active ]] ||
    { bad "the follower is $(prop picdem-log-follow.service ActiveState)"; return; }
  local result
  result=$(compare_states) || { bad "$result"; return; }
  say "$result, across the power-off (state $(on stat -c '%U %a' /var/lib/picdem-logger/follow.state))"
}

# picdem-log-serve.service: started by hand, as the README says, on the log
# the logger writes; then stopped and disabled again.
check_serve() {
  on systemctl enable --now picdem-log-serve.service 2>/dev/null ||
    { bad "systemctl enable --now picdem-log-serve failed"; return; }
  local latest= user result
  wait_until 20 eval 'latest=$(on curl -sf http://127.0.0.1:8470/api/latest) && grep -q "\"utc\":[0-9]" <<<"$latest"' ||
    { bad "no record at /api/latest: '$latest'; the unit is $(prop picdem-log-serve.service ActiveState)"; return; }
  user=$(on ps -o user= -p "$(prop picdem-log-serve.service MainPID)")
  [[ $user == picdem-log-serve ]] || { bad "the server runs as $user"; return; }
  on curl -sf -o /dev/null http://127.0.0.1:8470/dygraphs/dygraph.min.js ||
    { bad "no Debian dygraphs at /dygraphs/dygraph.min.js"; return; }
  on curl -sf http://127.0.0.1:8470/ | grep -q '<script src="/page.js"' ||
    { bad "the page at / does not load its script"; return; }
  on systemctl disable --now picdem-log-serve.service 2>/dev/null
  result=$(prop picdem-log-serve.service Result)
  [[ $result == success ]] || { bad "stopped with Result=$result"; return; }
  say "enabled and started: /api/latest has the newest record (${latest:0:80}…), runs as $user," \
    "serves the page and Debian's dygraphs; stopped and disabled with Result=success"
}

# The real uid, gid and supplementary groups (comma-separated, empty when
# none) of a process in the container: "UID GID GROUPS".
credentials_of() { # PID
  on awk '$1 == "Uid:" { u = $2 } $1 == "Gid:" { g = $2 }
    $1 == "Groups:" { for (i = 2; i <= NF; i++) s = s (i > 2 ? "," : "") $i }
    END { print u, g, s }' "/proc/$1/status"
}

# as_process PID COMMAND...: COMMAND as the process PID would run it: in its
# mount namespace (its view of the files) with its uid, gid and groups, no
# capabilities.
as_process() {
  local pid=$1 uid gid groups group_option
  shift
  read -r uid gid groups < <(credentials_of "$pid")
  [[ -n $uid && -n $gid ]] || return 125
  group_option=--clear-groups
  [[ -z $groups ]] || group_option=--groups=$groups
  on nsenter --target "$pid" --mount -- setpriv --reuid="$uid" --regid="$gid" "$group_option" \
    --inh-caps=-all --bounding-set=-all --no-new-privs -- "$@"
}

# The utc of the newest record at /api/latest, empty without one.
served_utc() { on curl -sf http://127.0.0.1:8470/api/latest | sed -n 's/.*"utc":\([0-9][0-9]*\).*/\1/p'; }

# The page server faces the network: with the credentials of the running
# unit's process, the log reads and the follower's settings (the sinks'
# passwords) and state are refused; the server goes on serving the log.
check_serve_credentials() {
  on systemctl start picdem-log-serve.service 2>/dev/null ||
    { bad "systemctl start picdem-log-serve failed"; return; }
  local status=0
  serve_credentials || status=$?
  on systemctl stop picdem-log-serve.service
  return "$status"
}
serve_credentials() {
  local conf=/etc/picdem-logger/follow.conf state=/var/lib/picdem-logger/follow.state
  local first= later= pid uid gid groups names out f
  wait_until 20 eval 'first=$(served_utc) && [[ -n $first ]]' ||
    { bad "no record at /api/latest; the unit is $(prop picdem-log-serve.service ActiveState)"; return; }
  pid=$(prop picdem-log-serve.service MainPID)
  read -r uid gid groups < <(credentials_of "$pid")
  names="uid $uid ($(on id -nu "$uid")), gid $gid ($(on getent group "$gid" | cut -d: -f1)), groups '${groups}'"
  # Root reads both, so a refusal below is the credentials'.
  for f in "$conf" "$state"; do
    on test -s "$f" || { bad "$f is missing or empty"; return; }
  done
  out=$(as_process "$pid" head -c 1 "$log" 2>&1) && ((${#out} == 1)) ||
    { bad "with the server's credentials ($names) the log does not read: $out"; return; }
  for f in "$conf" "$state"; do
    if out=$(as_process "$pid" head -c 0 "$f" 2>&1); then
      bad "with the server's credentials ($names) $f reads ($(on stat -c '%U:%G %a' "$f"))"
      return 1
    fi
    [[ $out == *"Permission denied"* ]] || { bad "reading $f with the server's credentials: $out"; return; }
  done
  wait_until 20 eval 'later=$(served_utc) && [[ -n $later ]] && ((later > first))' ||
    { bad "no newer record at /api/latest after $first: '$later'"; return; }
  say "the running server ($names), in its mount namespace: reads $log, refused $conf" \
    "($(on stat -c '%U:%G %a' "$conf")) and $state; still serving: /api/latest utc $first -> $later"
}
