#!/usr/bin/env bash
# Runs the plug-in validator on one bundle under a private Xvfb server, so its editor tests have a
# display and nothing of the user's is touched.
#   validate.sh PLUGINVAL BUNDLE [validator options...]
set -euo pipefail
pluginval=$1
bundle=$2
shift 2

work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

# Xvfb picks a free display itself and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "validate: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

export DISPLAY=":$(head -n 1 "$work/display")"
export HOME="$work" # the validator keeps its settings in HOME
"$pluginval" --strictness-level 10 --timeout-ms 120000 "$@" --validate "$bundle"
