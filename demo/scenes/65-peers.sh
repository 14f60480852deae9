# scene: this engine runs a command on two other engines played by the simulator
set -euo pipefail
# Two engines, re0 and re1, are played by the peer-engine simulator on 127.0.0.1
# and 127.0.0.2 of a private network namespace (their management port 38 is the
# namespace's own). demo_peers connects to each by name through matelink (opening
# exchange, credentials), runs one command and says goodbye; beside each answer
# stands the simulator's transcript of every request that engine received.
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: a private network namespace needs root"
  exit 0
fi
if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
  echo "skipped: needs unshare (util-linux) and ip (iproute2)"
  exit 0
fi
peersim=$CORVO_BUILD/tools/peersim/peersim
driver=$CORVO_BUILD/demo/demo_peers
work=$(mktemp -d /tmp/corvo-peers-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT

unshare --net bash -c '
  set -euo pipefail
  peersim=$1 driver=$2 work=$3
  ip link set lo up
  "$peersim" --quiet --transcripts "$work" re0=127.0.0.1 re1=127.0.0.2 >"$work/sim.log" 2>&1 &
  sim=$!
  trap "kill $sim 2>/dev/null; wait $sim 2>/dev/null || true" EXIT
  for _ in $(seq 100); do grep -q "ready" "$work/sim.log" && break; sleep 0.05; done
  grep -q ready "$work/sim.log" || { cat "$work/sim.log"; exit 1; }
  echo "simulated engines: re0 on 127.0.0.1, re1 on 127.0.0.2 (ports 38, 33190, 514)"

  "$driver" "show version" re0=127.0.0.1 re1=127.0.0.2 >"$work/answers" || true
  kill $sim; wait $sim 2>/dev/null || true; trap - EXIT

  for engine in re0 re1; do
    echo
    # The answer of this engine, beside the requests it received.
    awk -v e="$engine" "/^re[0-9]+ \\(/ { p = (\$1 == e) } p" "$work/answers" >"$work/$engine.answer"
    # The credentials request names the user and the process: not shown.
    sed -e "s/\(\.set auth environment\).*<\/command>/\1 (elided)<\/command>/" \
      -e "s/^\(.\{70\}\).*/\1.../" "$work/$engine.rpcs" >"$work/$engine.sent"
    printf "%-42s | %s\n" "what $engine answered" "what $engine received (transcript)"
    printf "%-42s-+-%s\n" "$(printf "%.0s-" $(seq 42))" "$(printf "%.0s-" $(seq 40))"
    paste -d "\t" "$work/$engine.answer" "$work/$engine.sent" |
      awk -F "\t" "{ printf \"%-42s | %s\n\", \$1, \$2 }"
  done
' bash "$peersim" "$driver" "$work"
