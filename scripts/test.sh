#!/usr/bin/env bash
# From a fresh clone on Debian 12, as root: installs everything, builds, and runs the whole test
# suite. Exits non-zero if anything fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# The quick tier first: the formatting of every file, in seconds, before anything is built.
bash scripts/setup.sh
bash scripts/check-format.sh
bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)"

# The sanitizer passes: ASan + UBSan over the whole suite with the fuzz targets, then TSan over the
# concurrency test. SELVANE_SKIP_SANITIZERS=1 skips them for a quick local run.
if [ "${SELVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
  cd "$here"
  bash scripts/sanitize.sh
fi

# The 64-bit ARM tier: the cross build, its unit tests under qemu-user, its binaries and its
# package. SELVANE_SKIP_AARCH64=1 skips it for a quick local run.
if [ "${SELVANE_SKIP_AARCH64:-0}" != 1 ]; then
  cd "$here"
  bash scripts/aarch64.sh
fi
