#!/usr/bin/env bash
# Every program, plug-in and test binary a build made is for the machine it was built for, and
# loads on kernels with 4, 16 or 64 KiB pages: each ELF load segment aligned to at least 64 KiB
# (a 16 KiB page kernel, as on 64-bit ARM boards, refuses a 4 KiB-aligned one). The VST3 bundle
# keeps its binary in the folder hosts look in for that machine.
#
#   binaries-test.sh BUILD_DIR CONFIG ARCHITECTURE      (x86_64 or aarch64)
set -euo pipefail
build=$1 config=$2 arch=$3
case "$arch" in
  x86_64) machine="x86-64" ;;
  aarch64) machine="ARM aarch64" ;;
  *) echo "FAIL: unknown architecture $arch" >&2; exit 1 ;;
esac

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

checked=0
while IFS= read -r -d '' f; do
  description=$(file -b "$f")
  case "$description" in ELF*) ;; *) continue ;; esac
  checked=$((checked + 1))
  case "$description" in
    *"$machine"*) ;;
    *) fail "$f is not for $machine: $description" ;;
  esac
  # LOAD lines: the last column is the alignment.
  while read -r align; do
    if [ $((align)) -lt 65536 ]; then
      fail "$f has a load segment aligned to $align (below 64 KiB)"
    fi
  done < <(readelf -lW "$f" | awk '$1 == "LOAD" { print $NF }')
done < <(find "$build" -path "$build/CMakeFiles" -prune -o -path "*/_deps" -prune -o -path "*/_CPack_Packages" -prune -o -type f \
              \( -perm -u+x -o -name "*.so" \) -print0)

echo "checked $checked ELF files"
[ "$checked" -ge 8 ] || fail "only $checked ELF files found in $build"

vst3="$build/Selvane_artefacts/$config/VST3/Selvane.vst3/Contents"
[ -f "$vst3/$arch-linux/Selvane.so" ] || fail "no $arch-linux/Selvane.so in the VST3 bundle"
others=$(find "$vst3" -mindepth 1 -maxdepth 1 -type d -name "*-linux" ! -name "$arch-linux")
[ -z "$others" ] || fail "the VST3 bundle has other architecture folders: $others"

[ "$failures" -eq 0 ] || exit 1
echo "every ELF file is for $machine with load segments aligned to 64 KiB or more"
