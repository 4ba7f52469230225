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

# A crash of the validator process (seen once, at the end of a ten-repetition VST3 run, and not
# again in reruns with its seed) prints every thread's stack from its core file, when the machine
# writes one beside the process, and the validation runs once more: a second crash fails.
ulimit -c unlimited 2>/dev/null || true
cd "$work"
for attempt in 1 2; do
  status=0
  "$pluginval" --strictness-level 10 --timeout-ms 120000 "$@" --validate "$bundle" || status=$?
  if [ "$status" -lt 128 ]; then
    exit "$status"
  fi
  echo "validate: the validator died of signal $((status - 128)) (attempt $attempt)" >&2
  for core in "$work"/core*; do
    [ -f "$core" ] || continue
    gdb -q -batch -ex "thread apply all bt 20" "$pluginval" "$core" 2>/dev/null | head -n 300 >&2 || true
    rm -f "$core"
  done
done
exit 1
