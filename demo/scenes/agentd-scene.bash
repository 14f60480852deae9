# Sourced by the corvo-agentd scenes (demo/run runs only the *.sh files): the checks,
# a temporary directory removed on exit with the daemons started in it, and the
# helpers those scenes share.
agentd=$CORVO_BUILD/usr.sbin/agentd/corvo-agentd

# agentd_scene_begin NAME PLUGIN WHAT: ends the scene as skipped unless corvo-agentd,
# the plug-in (WHAT says which) and net-snmp's tools are there; makes $dir.
agentd_scene_begin() {
  plugin=$2
  if [[ ! -x $agentd || ! -f $plugin ]] || ! command -v snmptrapd >/dev/null; then
    echo "(skipped: corvo-agentd, $3 or net-snmp's tools are not built or installed)"
    exit 0
  fi
  dir=$(mktemp -d "/tmp/corvo-demo-$1.XXXXXX")
  pids=()
  trap agentd_scene_cleanup EXIT
  export SNMP_PERSISTENT_DIR=$dir/persist SNMPCONFPATH=$dir MIBS=
}
agentd_scene_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() {  # wait_for FILE TEXT: up to 10 s
  for _ in $(seq 100); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "timed out waiting for \"$2\" in $1" >&2; cat "$1" >&2; return 1
}
snmp() { local tool=$1; shift; "$tool" -On -v2c -c public -t 10 -r 0 "udp:127.0.0.1:$agent_port" "$@"; }

# start_snmptrapd: snmptrapd on $trap_port, logging to $dir/snmptrapd.log.
start_snmptrapd() {
  trap_port=$(free_port)
  printf 'disableAuthorization yes\nformat2 TRAP %%V\\n %%v\\n\n' >"$dir/snmptrapd.conf"
  snmptrapd -f -Lo -C -c "$dir/snmptrapd.conf" -p "$dir/snmptrapd.pid" -On "udp:127.0.0.1:$trap_port" \
    >"$dir/snmptrapd.log" 2>&1 &
  pids+=($!)
  wait_for "$dir/snmptrapd.log" "NET-SNMP version"
}

# start_agentd [OPTION...]: corvo-agentd on $agent_port ($agentd_pid), reading
# $dir/interfaces, sending its notifications to snmptrapd, with the options and then
# the plug-in.
start_agentd() {
  agent_port=$(free_port)
  printf 'rocommunity public 127.0.0.1\ntrap2sink 127.0.0.1:%s public\n' "$trap_port" >"$dir/agentd.conf"
  "$agentd" --listen "udp:127.0.0.1:$agent_port" --config "$dir/agentd.conf" \
    --interfaces "$dir/interfaces" "$@" "$plugin" >"$dir/agentd.log" 2>&1 &
  pids+=($!)
  agentd_pid=$!
  wait_for "$dir/agentd.log" "corvo-agentd: ready"
}

# stop_agentd: stops corvo-agentd and shows its last line.
stop_agentd() {
  kill "$agentd_pid"; wait "$agentd_pid" || true
  echo "-- corvo-agentd stopped: $(tail -n 1 "$dir/agentd.log")"
}
