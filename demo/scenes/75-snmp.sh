# scene: SNMP: corvo-agentd serves the ADSL line MIB; a line's errors cross their threshold and the trap arrives
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/agentd-scene.bash"
agentd_scene_begin snmp "$CORVO_BUILD/usr.sbin/agentd/libmibs/adsl/libloopmib.so" "the ADSL plug-in"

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

start_snmptrapd
start_agentd --interval 60 --cache-seconds 0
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
stop_agentd
