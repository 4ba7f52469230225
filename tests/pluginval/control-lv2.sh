#!/usr/bin/env bash
# Shows that the validator's "Plugin state restoration" test fails for any LV2 plug-in whose
# parameters are control ports, whatever the plug-in does: it runs the validator on the plainest
# LV2 effect there is (tests/hosts/control-plugin-lv2: eight control ports, no state, no UI),
# exactly as the suite runs it on Selvane's LV2 build.
#
#   bash tests/pluginval/control-lv2.sh PLUGINVAL [REPEATS]    (default 10 repetitions)
#
# Now and then the test reports the first parameter "not restored" (the validator's host hands its
# parameters to the ports only as it processes, and saves a state from the ports). Exit status 0 when that fault was seen, 1 when every
# repetition passed (the fault is intermittent: run more repetitions before drawing a conclusion).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
pluginval=$(realpath "${1:?usage: control-lv2.sh PLUGINVAL [REPEATS]}")
repeats=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bundle="$work/Control.lv2"
mkdir -p "$bundle"
cp "$here/tests/hosts/control-plugin-lv2/manifest.ttl" "$bundle/"
cc -O2 -shared -fPIC -o "$bundle/control.so" "$here/tests/hosts/control-plugin-lv2/control.c"
status=0
bash "$here/tests/pluginval/validate.sh" "$pluginval" "$bundle" --repeat "$repeats" --randomise >"$work/log" 2>&1 || status=$?
grep -E "Random seed|!!! Test" "$work/log" || true
if grep -q "not restored on setStateInformation" "$work/log"; then
  echo "control-lv2: the validator's host lost a control port's value in its state test (validator exit $status)"
  exit 0
fi
echo "control-lv2: every repetition passed (validator exit $status)"
exit 1
