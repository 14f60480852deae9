# scene: SNMP: corvo-agentd serves the collector MIB; the file table waits for the PICs, and a PIC's overload arrives as a trap
set -euo pipefail
agentd=$CORVO_BUILD/usr.sbin/agentd/corvo-agentd
gathermib=$CORVO_BUILD/usr.sbin/agentd/libmibs/collector/libgathermib.so
if [[ ! -x $agentd || ! -f $gathermib ]] || ! command -v snmptrapd >/dev/null; then
  echo "(skipped: corvo-agentd, the collector plug-in or net-snmp's tools are not built or installed)"
  exit 0
fi
dir=$(mktemp -d /tmp/corvo-demo-collector.XXXXXX)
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
coll=1.3.6.1.4.1.32473.3.28

pics() {  # pics [EVENT-LINE]
  cat <<EOT
interface 20 cp-1/0/0
    port-type 56
    pic-created-files 120
    pic-destroyed-files 20
    pic-ftp-files 96
    file flows-0001.gz records 5120 compressed-bytes 81920 raw-state 2
    file flows-0002.gz records 230
$1
interface 21 cp-1/1/0
    port-type 56
    pic-created-files 7
    file-answer-delay-ms 400
    file late.gz records 1
EOT
}
pics "" >"$dir/interfaces"

trap_port=$(free_port)
printf 'disableAuthorization yes\nformat2 TRAP %%V\\n %%v\\n\n' >"$dir/snmptrapd.conf"
snmptrapd -f -Lo -C -c "$dir/snmptrapd.conf" -p "$dir/snmptrapd.pid" -On "udp:127.0.0.1:$trap_port" \
  >"$dir/snmptrapd.log" 2>&1 &
pids+=($!)
wait_for "$dir/snmptrapd.log" "NET-SNMP version"

agent_port=$(free_port)
printf 'rocommunity public 127.0.0.1\ntrap2sink 127.0.0.1:%s public\n' "$trap_port" >"$dir/agentd.conf"
"$agentd" --listen "udp:127.0.0.1:$agent_port" --config "$dir/agentd.conf" \
  --interfaces "$dir/interfaces" "$gathermib" >"$dir/agentd.log" 2>&1 &
pids+=($!)
agentd_pid=$!
wait_for "$dir/agentd.log" "corvo-agentd: ready"
echo "-- corvo-agentd (pid $agentd_pid) serves two collector PICs (ifIndex 20 and 21) on udp:127.0.0.1:$agent_port"
echo "-- global created and open files"
snmp snmpget $coll.1.1.0 $coll.1.2.0
echo "-- the PIC table's created files and change type"
snmp snmpwalk $coll.2.1.1
snmp snmpwalk $coll.2.1.26
echo "-- the file table's names and records: the first request is held back until both PICs have answered"
snmp snmpwalk $coll.3.1.2
snmp snmpwalk $coll.3.1.3
echo "-- PIC 20 reports a memory overload; SIGHUP reads the file again"
pics "    event memory-overload overload set threshold 90 utilisation 95 free 12" >"$dir/interfaces"
kill -HUP "$agentd_pid"
wait_for "$dir/snmptrapd.log" ".1.3.6.1.4.1.32473.4.8.0.6"
echo "-- snmptrapd received vrxCollMemoryUnavailable:"
sed -n '/^TRAP/,$p' "$dir/snmptrapd.log" | grep -v '^NET-SNMP'
echo "-- PIC 20's state (0x20: memory overload), last change and change type"
snmp snmpget -Ox $coll.2.1.22.20 $coll.2.1.23.20
snmp snmpget $coll.2.1.26.20
kill "$agentd_pid"; wait "$agentd_pid" || true
echo "-- corvo-agentd stopped: $(tail -n 1 "$dir/agentd.log")"
