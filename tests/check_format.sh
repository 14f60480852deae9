#!/usr/bin/env bash
# check_format.sh SOURCE_DIR
# Fails when a C or C++ source of the tree differs from what .clang-format makes of it,
# and names each such file with the command that fixes it.
set -euo pipefail
root=$1
cd "$root"
tool=$(command -v clang-format-14 || command -v clang-format || true)
[[ -n $tool ]] || { echo "clang-format is not installed (make deps installs it)"; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.cc' '*.h')
else
    mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.h' \) -print)
fi
# clang-format names each file that differs in its warnings; files are checked in parallel.
mapfile -t bad < <(printf '%s\0' "${files[@]}" |
    xargs -0 -r -P "$(nproc)" -n 16 "$tool" --dry-run -Werror 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
for f in "${bad[@]}"; do
    echo "not formatted: $f (run: $tool -i $f)"
done
[[ ${#bad[@]} -eq 0 ]]
