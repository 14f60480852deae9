# scene: SNMP: corvo-agentd serves the ADSL line MIB; a line's errors cross their threshold and the trap arrives
set -euo pipefail
agentd=$CORVO_BUILD/usr.sbin/agentd/corvo-agentd
loopmib=$CORVO_BUILD/usr.sbin/agentd/libmibs/adsl/libloopmib.so
if [[ ! -x $agentd || ! -f $loopmib ]] || ! command -v snmptrapd >/dev/null; then
  echo "(skipped: corvo-agentd, the ADSL plug-in or net-snmp's tools are not built or installed)"
  exit 0
fi
dir=$(mktemp -d /tmp/corvo-demo-snmp.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
export SNMP_PERSISTENT_DIR=$dir/persist SNMPCONFPATH=$dir MIBS=
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() {  # wait_for FILE TEXT: up to 10 s
  for _ in $(seq 100); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "timed out waiting for \"$2\" in $1" >&2; cat "$1" >&2; return 1
}
snmp() { local tool=$1; shift; "$tool" -On -v2c -c public -t 10 -r 0 "udp:127.0.0.1:$agent_port" "$@"; }

lines() {  # lines ERRORED-SECONDS LOS-SECONDS ALARMS
  cat <<EOT
interface 5 at-0/0/0
    atur-snr-margin-halfdb 24
    atuc-snr-margin-halfdb 19
    atur-attenuation-halfdb 62
    atur-chan-rate-kbps 8128
    atuc-chan-rate-kbps 1024
    atur-serial "SN-0005"
    atur-vendor-id CORVO
    atur-errored-seconds $1
    atur-los-seconds $2
    alarms $3
interface 12 at-0/0/1
    atur-snr-margin-halfdb 31
    atur-errored-seconds 0
interface 3 ge-0/0/0
    port-type 6
EOT
}
lines 0 0 none >"$dir/interfaces"

trap_port=$(free_port)
printf 'disableAuthorization yes\nformat2 TRAP %%V\\n %%v\\n\n' >"$dir/snmptrapd.conf"
snmptrapd -f -Lo -C -c "$dir/snmptrapd.conf" -p "$dir/snmptrapd.pid" -On "udp:127.0.0.1:$trap_port" \
  >"$dir/snmptrapd.log" 2>&1 &
pids+=($!)
wait_for "$dir/snmptrapd.log" "NET-SNMP version"

agent_port=$(free_port)
printf 'rocommunity public 127.0.0.1\ntrap2sink 127.0.0.1:%s public\n' "$trap_port" >"$dir/agentd.conf"
"$agentd" --listen "udp:127.0.0.1:$agent_port" --config "$dir/agentd.conf" \
  --interfaces "$dir/interfaces" --interval 60 --cache-seconds 0 "$loopmib" >"$dir/agentd.log" 2>&1 &
pids+=($!)
agentd_pid=$!
wait_for "$dir/agentd.log" "corvo-agentd: ready"
echo "-- corvo-agentd (pid $agentd_pid) serves two ADSL lines (ifIndex 5 and 12) on udp:127.0.0.1:$agent_port"
echo "-- snmpwalk of adslLineTable and adslAturPhysTable"
snmp snmpwalk 1.3.6.1.2.1.10.94.1.1.1
snmp snmpwalk 1.3.6.1.2.1.10.94.1.1.3
echo "-- the first interval starts (SIGUSR1 closes the current interval at once)"
kill -USR1 "$agentd_pid"
wait_for "$dir/agentd.log" "closed the current interval"
echo "-- line 5 loses its signal: 40 errored seconds, loss-of-signal alarm; SIGHUP reads the file again"
lines 40 40 atur-los >"$dir/interfaces"
kill -HUP "$agentd_pid"
wait_for "$dir/snmptrapd.log" ".1.3.6.1.2.1.10.94.1.2.2.0.2"
echo "-- snmptrapd received the threshold notifications:"
sed -n '/^TRAP/,$p' "$dir/snmptrapd.log" | grep -v '^NET-SNMP'
echo "-- adslAturPerfCurr15MinESs and adslAturThresh15MinESs of line 5"
snmp snmpget 1.3.6.1.2.1.10.94.1.1.7.1.11.5 1.3.6.1.2.1.10.94.1.1.15.1.15.48.48.48.48.48.48.48.48.48.53
kill "$agentd_pid"; wait "$agentd_pid" || true
echo "-- corvo-agentd stopped: $(tail -n 1 "$dir/agentd.log")"
