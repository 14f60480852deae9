# scene: a daemon's trace file rotating by size, its generations compressed by gzip
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A daemon-like loop in plain C against the public header: it opens a trace file
# of at most 4 KiB kept in 4 files, switches one trace flag on, and traces route
# updates; every time the file passes its size it rotates and gzip runs detached.
cat > "$work/routed.c" <<'SRC'
#include <stdio.h>
#include "quillkit.h"

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    trace_file *tf = trace_file_open(NULL, argv[1], 4096, 4);
    if (tf == NULL) return 1;
    trace_flag_set(&tf->trace_flags, TRACE_FLAG(1));
    for (int i = 0; i < 300; i++) {
        trace(tf, TRACE_FLAG(1), "route update %d: 10.%d.%d.0/24 via port-%d", i, i / 256, i % 256, i % 4);
        trace(tf, TRACE_FLAG(2), "flag 2 is off: never written");
    }
    trace_file_close(tf);
    return 0;
}
SRC
lib=$CORVO_BUILD/ui/lib/quillkit
cc -std=c99 -Wall -I"$CORVO_ROOT/include" "$work/routed.c" -L"$lib" -Wl,-rpath,"$lib" -lquillkit \
   -o "$work/routed"
TZ=UTC "$work/routed" "$work/routed.trace"

# The compressors finish on their own after the daemon has gone.
for _ in $(seq 100); do
  ls "$work" | grep -q '\.tmp$' || break
  sleep 0.05
done
echo "trace files after 300 lines (max 4096 bytes, 4 files kept):"
(cd "$work" && ls -l routed.trace* | awk '{printf "  %8d  %s\n", $5, $9}')
for gz in "$work"/routed.trace.*.gz; do
  gzip -t "$gz" && echo "  gzip -t $(basename "$gz"): ok"
done
echo "generation 0, decompressed (first and last lines):"
gzip -dc "$work/routed.trace.0.gz" | sed -n '1,3p' | sed 's/^/  /'
echo "  ..."
gzip -dc "$work/routed.trace.0.gz" | tail -n 2 | sed 's/^/  /'
echo "live file, last line:"
tail -n 1 "$work/routed.trace" | sed 's/^/  /'
