# scene: a library's failure reaches the event daemon
set -euo pipefail
# The event daemon's socket has a fixed path, /var/run/eventd_events: the scene
# runs the event daemon sink in a private mount namespace with its own /var/run.
if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null; then
  echo "(skipped: needs root and unshare for a private /var/run)"
  exit 0
fi
tools=$CORVO_BUILD/tools/eventd-sink
exec unshare -m --propagation private bash -c '
  set -euo pipefail
  mount -t tmpfs tmpfs /var/run
  out=$(mktemp)
  "$0/eventd-sink" >"$out" &
  sink=$!
  trap "kill $sink 2>/dev/null; wait $sink 2>/dev/null; rm -f \"$out\"" EXIT
  for _ in $(seq 100); do [[ -S /var/run/eventd_events ]] && break; sleep 0.05; done
  # The daemon: standard error shows the front end'\''s own line.
  "$0/event-road" 2>&1 | sed "s/^/  /"
  for _ in $(seq 100); do grep -q "^event " "$out" && break; sleep 0.05; done
  echo "event daemon sink printed:"
  sed "s/^/  /" "$out"
' "$tools"
