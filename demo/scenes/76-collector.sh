# scene: SNMP: corvo-agentd serves the collector MIB; the file table waits for the PICs, and a PIC's overload arrives as a trap
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/agentd-scene.bash"
agentd_scene_begin collector "$CORVO_BUILD/usr.sbin/agentd/libmibs/collector/libgathermib.so" "the collector plug-in"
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

start_snmptrapd
start_agentd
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
stop_agentd
