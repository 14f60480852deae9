# scene: the boot program mounts a package as process 1 and hands over to init
set -euo pipefail
# A squashfs package holding an init stub is put at /cf/packages/corvo of a
# scratch root, behind a 1024-byte prefix and its marker. stagehand runs as
# process 1 of a new PID and mount namespace, chrooted there: it attaches the
# package to a loop device, mounts it at /corvo, binds /cf and a device file
# system into it, and starts /corvo/sbin/init, which reports what it got.
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: booting as process 1 needs root (namespaces, loop devices, mounts)"
  exit 0
fi
for need in /dev/loop-control "$(command -v mksquashfs || true)"; do
  if [[ -z "$need" || ! -e "$need" ]]; then
    echo "skipped: needs /dev/loop-control and mksquashfs"
    exit 0
  fi
done
if ! grep -qw squashfs /proc/filesystems; then
  echo "skipped: the kernel has no squashfs"
  exit 0
fi
stagehand=$CORVO_BUILD/sbin/stagehand/stagehand
stub=$CORVO_BUILD/sbin/stagehand/tests/stagehand_init_stub

work=$(mktemp -d /tmp/corvo-boot-demo-XXXXXX)
reader=
cleanup() {
  if [[ -n "$reader" ]]; then
    kill "$reader" 2>/dev/null || true
    wait "$reader" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work"/pkg/{sbin,cf,dev} "$work"/stage/{sbin,corvo,packages,cf/packages,dev,proc} "$work"/root
cp "$stub" "$work/pkg/sbin/init"
cp "$stagehand" "$work/stage/sbin/stagehand"
mksquashfs "$work/pkg" "$work/image" -noappend -all-root -quiet -no-progress >/dev/null
{ head -c 1024 /dev/zero; printf '\x55\xaa\x06\x43\x00\x00\x04\x00'; cat "$work/image"; } \
  > "$work/stage/cf/packages/corvo"
echo "package: /cf/packages/corvo, $(stat -c %s "$work/stage/cf/packages/corvo") bytes, image at 1032"

# The console is a FIFO. This shell holds a writer open, so that the reader
# sees no end of file while stagehand closes the console and init reopens it.
mkfifo "$work/console"
cat "$work/console" >"$work/console.log" &
reader=$!
exec 3>"$work/console"

status=0
timeout -s KILL 20 unshare --pid --mount --fork --kill-child=SIGKILL --propagation private \
  sh -c '
    set -e
    r=$1
    mount -t tmpfs -o size=64m,mode=0755 tmpfs "$r/root"
    cp -a "$r/stage/." "$r/root/"
    mount --bind /dev "$r/root/dev"
    mount --bind "$r/console" "$r/root/dev/console"
    mount -t proc proc "$r/root/proc"
    mount -o remount,bind,ro "$r/root"
    exec chroot "$r/root" /sbin/stagehand -s' sh "$work" || status=$?
exec 3>&-
wait "$reader" || true
reader=
echo "process 1 ended with status $status; the console read:"
sed 's/^/  | /' "$work/console.log"
