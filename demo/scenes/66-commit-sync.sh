# scene: this engine commits with synchronization to the other engine, then is refused by its lock
set -euo pipefail
# The second road between two engines played by the peer-engine simulator in a
# private network namespace: re0 (this engine's own management daemon, asked for
# its version) and re1 (the other engine). demo_sync commits with
# synchronization: it reads the setting, compares the engines' versions, locks
# re1's configuration, lets re1 pull this engine's configuration file, commits
# there, unlocks and records the outcome. Then admin locks re1's configuration in
# a session of its own and the same commit is refused with the holder's name.
# Last come the requests each engine received, from the simulator's transcripts.
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: a private network namespace needs root"
  exit 0
fi
if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
  echo "skipped: needs unshare (util-linux) and ip (iproute2)"
  exit 0
fi
peersim=$CORVO_BUILD/tools/peersim/peersim
driver=$CORVO_BUILD/demo/demo_sync
work=$(mktemp -d /tmp/corvo-sync-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT
# This engine's files live under a private prefix: its configuration, the
# pending-sync marker, the temporary version file.
mkdir -p "$work/var/db" "$work/var/tmp" "$work/config" "$work/re0" "$work/re1"
printf 'system {\n    host-name re0;\n    commit {\n        synchronize;\n    }\n}\n' \
  >"$work/config/ostrand.conf"

unshare --net bash -c '
  set -euo pipefail
  peersim=$1 driver=$2 work=$3
  ip link set lo up
  "$peersim" --quiet --transcripts "$work" --version "1.0R1" --root re0="$work/re0" \
    --root re1="$work/re1" re0=127.0.0.1 re1=127.0.0.2 >"$work/sim.log" 2>&1 &
  sim=$!
  trap "kill $sim 2>/dev/null; wait $sim 2>/dev/null || true" EXIT
  for _ in $(seq 100); do grep -q "ready" "$work/sim.log" && break; sleep 0.05; done
  grep -q ready "$work/sim.log" || { cat "$work/sim.log"; exit 1; }
  echo "simulated engines: re0 on 127.0.0.1 (this engine), re1 on 127.0.0.2 (the other engine)"
  echo
  CORVO_PREFIX=$work "$driver" "$work/config/ostrand.conf" re0=127.0.0.1 re1=127.0.0.2 \
    2>"$work/driver.err"
  kill $sim; wait $sim 2>/dev/null || true; trap - EXIT
  for engine in re0 re1; do
    echo
    echo "what $engine received (transcript; the credentials request elided):"
    sed -e "s/\(\.set auth environment\).*<\/command>/\1 (elided)<\/command>/" \
      -e "s|$work|WORK|g" -e "s/^/  /" "$work/$engine.rpcs"
  done
' bash "$peersim" "$driver" "$work"
