#!/usr/bin/env bash
# From a fresh clone on Debian 12, as root: installs everything, builds, and starts the Selvane
# standalone application. Without a display it runs under a virtual one (xvfb).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/build.sh
app="$here/build/Selvane_artefacts/Release/Standalone/Selvane"
if [ -n "${DISPLAY:-}" ]; then
  exec "$app" "$@"
fi
echo "run-app: no DISPLAY; starting Selvane under a virtual display (xvfb-run)" >&2
exec xvfb-run -a "$app" "$@"
