# scene: the built libraries and their version what-strings
set -euo pipefail
while read -r lib; do
  "$CORVO_BUILD/tools/what/corvo-what" "$lib" | sed -n '1,2p'
done < "$CORVO_BUILD/demo/libraries.txt"
echo
echo "the boot program carries two markers instead of a record:"
"$CORVO_BUILD/tools/what/corvo-what" "$CORVO_BUILD/sbin/stagehand/stagehand"
