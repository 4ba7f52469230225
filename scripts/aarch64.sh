#!/usr/bin/env bash
# The 64-bit ARM tier (run by scripts/test.sh after the sanitizer passes):
#  1. build-aarch64/: everything cross built for aarch64 (CMake preset aarch64: the application,
#     the render tool, both plug-ins, the tests and the benchmarks);
#  2. under qemu-user: the unit tests (building blocks, stages, engine, parameters, state, editor
#     drawing and the render corpus, whose digests are x86-64's), the preset files' tests and the
#     render tool's (started through the emulator too); and the check of every binary the build
#     made (its machine, its load segments' alignment, the VST3 folder);
#  3. the arm64 Debian package, checked with lintian and dpkg-deb (not installed: this machine
#     is not arm64).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib.sh"
start_in_checkout "$here"
jobs=$(nproc)

echo "aarch64: cross build (build-aarch64)"
cmake --preset aarch64 >/dev/null || { echo "aarch64: CMake could not configure the cross build" >&2; exit 1; }
cmake --build build-aarch64 -j"$jobs" || { echo "aarch64: the cross build failed (see above)" >&2; exit 1; }

echo "aarch64: unit tests, preset files and render tool under qemu-user, and the binaries"
(cd build-aarch64 && ctest --output-on-failure -j"$jobs" -L '^(selvane_unit_tests|build)$')
(cd build-aarch64 && ctest --output-on-failure -j"$jobs" -L '^selvane_host_tests$' -R '^(Presets|RenderTool)\.')

echo "aarch64: the arm64 package"
out=$(mktemp -d /tmp/selvane-arm64-package.XXXXXX)
trap 'rm -rf "$out"' EXIT
(cd build-aarch64 && cpack -G DEB -B "$out" >"$out.log" 2>&1) || { cat "$out.log" >&2; rm -f "$out.log"; exit 1; }
rm -f "$out.log"
deb=$(ls "$out"/selvane_*_arm64.deb)
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Architecture|Depends|Recommends):'
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || { echo "aarch64: the package is not for arm64" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libfreetype6 libasound2; do
  echo "$depends" | grep -q "$library" || { echo "aarch64: the package does not depend on $library: $depends" >&2; exit 1; }
done
lintian --fail-on error,warning --info "$deb" || { echo "aarch64: lintian reports errors or warnings" >&2; exit 1; }
echo "aarch64: $(basename "$deb") built and clean"
