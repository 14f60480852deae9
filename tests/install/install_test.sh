#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER C_FLAGS LINKER_FLAGS MAJOR LIB,LIB,...
# Installs the build into a temporary prefix, moves it elsewhere (an installed tree
# names nothing by absolute path), checks what is there, and builds consumer.c
# against it through the CMake package and through pkg-config, then runs both.
set -euo pipefail
build=$1 source=$2 cc=$3 cflags=$4 ldflags=$5 major=$6
IFS=, read -r -a libraries <<<"$7"
here=$source/tests/install
expected="queue 20 hooks 0 base64 YWJj"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/staged" >"$work/install.log" || {
  cat "$work/install.log"; fail "cmake --install failed"
}
mv "$work/staged" "$work/prefix"
prefix=$work/prefix lib=$work/prefix/lib

[[ ${#libraries[@]} -eq 18 ]] || fail "expected eighteen libraries, got ${#libraries[@]}"
for name in "${libraries[@]}"; do
  [[ -L $lib/lib$name.so ]] || fail "no development link lib$name.so"
  soname=$(readelf -d "$lib/lib$name.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == "lib$name.so.$major" ]] || fail "lib$name.so has SONAME '$soname'"
  [[ -f $lib/$soname ]] || fail "no $soname"
  [[ -f $lib/pkgconfig/corvo-$name.pc ]] || fail "no corvo-$name.pc"
done
# What the installed libraries need of ours (libraries, shared platform layers) is
# installed beside them.
ours=" $(printf 'lib%s ' "${libraries[@]}")"
for so in "$lib"/lib*.so; do
  while read -r needed; do
    stem=${needed%%.so*}
    if [[ $stem == libplatform_* || $ours == *" $stem "* ]]; then
      [[ -f $lib/$needed ]] || fail "$(basename "$so") needs $needed, which is not installed"
    fi
  done < <(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
[[ -x $prefix/sbin/stagehand ]] || fail "no sbin/stagehand"
for header in "$source"/include/*.h; do
  cmp -s "$header" "$prefix/include/corvo/$(basename "$header")" ||
    fail "include/corvo/$(basename "$header") missing or different"
done
static=$(find "$prefix" -name '*.a')
[[ -z $static ]] || fail "static pieces installed: $static"

# The CMake package.
cmake -S "$here" -B "$work/by-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "find_package(Corvo) failed"; }
cmake --build "$work/by-cmake" >"$work/build.log" 2>&1 || {
  cat "$work/build.log"; fail "the consumer does not build with the CMake package"
}
out=$("$work/by-cmake/consumer")
[[ $out == "$expected" ]] || fail "CMake-built consumer printed '$out'"

# pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs corvo-herald corvo-streamkit)
# shellcheck disable=SC2086  # the flags are words
"$cc" $cflags "$here/consumer.c" $flags $ldflags -o "$work/by-pkg-config" ||
  fail "the consumer does not build with: $flags"
out=$(LD_LIBRARY_PATH=$lib "$work/by-pkg-config")
[[ $out == "$expected" ]] || fail "pkg-config-built consumer printed '$out'"
echo "installed, and a consumer built both ways prints: $out"
