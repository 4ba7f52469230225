#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything (application, render tool,
# tests, benchmarks) into build/. Extra arguments go to the CMake configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib.sh"
start_in_checkout "$here"

# SELVANE_PLUGINVAL, when set, names the plug-in validator the test suite runs on both plug-ins.
validator=()
[ -n "${SELVANE_PLUGINVAL:-}" ] && validator=(-DSELVANE_PLUGINVAL="$(realpath "$SELVANE_PLUGINVAL")")

cmake --preset release "${validator[@]}" "$@" \
  || { echo "build: CMake could not configure the project (see above)" >&2; exit 1; }
cmake --build build -j"$(nproc)" \
  || { echo "build: the build failed (see above)" >&2; exit 1; }
