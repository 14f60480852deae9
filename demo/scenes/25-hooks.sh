# scene: a platform hook library found in a hooks directory, loaded and called by name
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
hooks="$prefix/usr/lib/hooks/sys-util"
mkdir -p "$hooks"
cp "$CORVO_BUILD/demo/libdemo_hooks.so" "$hooks/"
echo "hooks directory: \$CORVO_PREFIX/usr/lib/hooks/sys-util holds:"
ls "$hooks" | sed 's/^/  /'
CORVO_PREFIX=$prefix "$CORVO_BUILD/demo/hook_demo" sys-util
