# scene: this engine pushes its scripts to the other engine, then asks it to reboot
set -euo pipefail
# The other engine, re1, is played by the peer-engine simulator on 127.0.0.2 of a
# private network namespace, with its files under its own root folder. The scripts
# go there as one archive made by tar, copied by the copy hook and unpacked by the
# engine itself; then a reboot request follows. Shown: what arrived in re1's root,
# the shutdown it noted, and every request it received.
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: a private network namespace needs root"
  exit 0
fi
if ! command -v unshare >/dev/null || ! command -v ip >/dev/null || [[ ! -x /usr/bin/tar ]]; then
  echo "skipped: needs unshare (util-linux), ip (iproute2) and /usr/bin/tar"
  exit 0
fi
peersim=$CORVO_BUILD/tools/peersim/peersim
driver=$CORVO_BUILD/demo/demo_peer_scripts
work=$(mktemp -d /tmp/corvo-peer-scripts-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts/op" "$work/scripts/commit" "$work/scripts/event" "$work/re1"
echo 'version 1.0; /* show interfaces briefly */' >"$work/scripts/op/brief.slax"
echo 'version 1.0; /* refuse commits without a description */' >"$work/scripts/commit/describe.slax"
echo 'version 1.0; /* react to link flaps */' >"$work/scripts/event/flap.slax"

unshare --net bash -c '
  set -euo pipefail
  peersim=$1 driver=$2 work=$3
  ip link set lo up
  "$peersim" --quiet --transcripts "$work" --root re1="$work/re1" re1=127.0.0.2 \
    >"$work/sim.log" 2>&1 &
  sim=$!
  trap "kill $sim 2>/dev/null; wait $sim 2>/dev/null || true" EXIT
  for _ in $(seq 100); do grep -q "ready" "$work/sim.log" && break; sleep 0.05; done
  grep -q ready "$work/sim.log" || { cat "$work/sim.log"; exit 1; }
  "$driver" "$work/scripts" re1=127.0.0.2 "$work/re1"
' bash "$peersim" "$driver" "$work"

echo
echo "files in re1's root afterwards (the archive itself was deleted there):"
(cd "$work/re1" && find . -type f | sort | sed "s/^\./  /")
echo
echo "re1 noted the shutdown: $(cat "$work/re1/var/run/shutdown")"
echo
echo "requests re1 received (credentials elided):"
sed -e "s/\(\.set auth environment\).*<\/command>/\1 (elided)<\/command>/" \
  -e "s/^/  /" "$work/re1.rpcs"
