# scene: the containers at work: tree, AS ranges, index table, vector, queue, state machine
set -euo pipefail
"$CORVO_BUILD/demo/demo_containers"
