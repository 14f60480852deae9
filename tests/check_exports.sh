#!/usr/bin/env bash
# check_exports.sh LIB INCLUDE_DIR STAMP_SYMBOL
# Fails when LIB defines a dynamic symbol that is neither one of its two stamp
# symbols nor named in its public header include/<name>.h.
set -euo pipefail
lib=$1 include=$2 stamp=$3
name=$(basename "$lib" .so); name=${name#lib}
header=$include/$name.h
[[ -f $header ]] || { echo "no public header $header"; exit 1; }
bad=0
seen_stamp=0 seen_common=0
while read -r sym; do
  case $sym in
    "$stamp") seen_stamp=1; continue ;;
    sw_version) seen_common=1; continue ;;
    __odr_asan.*|__asan_*|__ubsan_*|__tsan_*) continue ;;  # sanitizer instrumentation
  esac
  if ! grep -qw -- "$sym" "$header"; then
    echo "$(basename "$lib") exports $sym, which $(basename "$header") does not declare"
    bad=1
  fi
done < <(nm -D --defined-only --format=posix "$lib" | awk '{print $1}' | sed 's/@.*//')
[[ $seen_stamp -eq 1 ]] || { echo "$(basename "$lib") does not export $stamp"; bad=1; }
[[ $seen_common -eq 1 ]] || { echo "$(basename "$lib") does not export sw_version"; bad=1; }
exit $bad
