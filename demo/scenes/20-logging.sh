# scene: a tagged message through the logging front end
set -euo pipefail
# Standard error joins standard output so the lines keep their order; the
# unindented lines are what the front end wrote to standard error.
"$CORVO_BUILD/demo/demo_logging" 2>&1
