#!/usr/bin/env bash
# From a fresh clone on Debian 12, as root: installs everything, builds, and runs the whole test
# suite. Exits non-zero if anything fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)"
