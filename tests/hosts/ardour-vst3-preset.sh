#!/usr/bin/env bash
# Loads a VST3 preset in Debian 12's Ardour 7.3, headless (its Lua session tool on the Dummy
# backend), three times each: into Selvane (a factory preset) and into a control, the smallest
# VST3 effect the framework builds with its VST3 wrapper as it ships (control-plugin/, a preset
# that Ardour saves for it first). Ardour holds a lock across a plug-in's setComponentState that
# its restartComponent takes again; the framework's wrapper calls restartComponent inside
# setComponentState, so the control freezes Ardour, and Selvane must not.
#
#   bash tests/hosts/ardour-vst3-preset.sh [BUILD_DIR]     (as root: installs ardour if missing)
#
# Not part of the test suite (Ardour is a large install and its headless tool crashes now and
# then on its own); run it after touching the VST3 wrapper. Prints one line per try and exits
# non-zero if Selvane froze or the control did not.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$here/build}")
bundle="$build/Selvane_artefacts/Release/VST3/Selvane.vst3"
[ -d "$bundle" ] || { echo "no VST3 build at $bundle; build first" >&2; exit 2; }

if ! command -v ardour7-lua >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ardour >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/vst3"

# The control, built against the same framework (its own folder; the compiler cache keeps a
# second run short).
. "$here/scripts/lib.sh"
use_ccache "$here"
control_build="$build/ardour-control"
cmake -S "$here/tests/hosts/control-plugin" -B "$control_build" -DCMAKE_BUILD_TYPE=Release \
      -DSELVANE_SOURCE_DIR="$here" >/dev/null
cmake --build "$control_build" -j"$(nproc)" >/dev/null 2>&1 || { echo "the control plug-in did not build" >&2; exit 2; }

cp -R "$bundle" "$control_build/ControlGain_artefacts/Release/VST3/ControlGain.vst3" "$work/vst3/"
mkdir -p "$work/home/.vst3/presets/Selvane/Selvane"
cp "$build/presets/vst3/"*.vstpreset "$work/home/.vst3/presets/Selvane/Selvane/"
sleep 1 # Ardour trusts a scan only when it is newer than the bundle
for b in "$work/vst3/"*.vst3; do
  HOME="$work/home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$b" >/dev/null 2>&1
done

cat >"$work/load.lua" <<'EOF'
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(os.getenv("SESSION"), "s", 48000)
local t = Session:new_audio_track(2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, os.getenv("PLUGIN"), ARDOUR.PluginType.VST3, "")
if proc:isnil() then print("no plug-in") quit() end
t:add_processor_by_index(proc, 0, nil, true)
local pl = proc:to_insert():plugin(0)
if os.getenv("SAVE") == "1" then pl:save_preset(os.getenv("PRESET")) end
local pr = pl:preset_by_label(os.getenv("PRESET"))
if not (pr and pr.valid) then print("no preset") quit() end
print("loaded", pl:load_preset(pr))
close_session()
quit()
EOF

try() { # plugin preset save -> prints loaded / froze / failed
  local out status=0
  rm -rf "$work/session"
  out=$(env -u DISPLAY HOME="$work/home" VST3_PATH="$work/vst3" SESSION="$work/session" PLUGIN="$1" PRESET="$2" SAVE="$3" \
        timeout 60 ardour7-lua "$work/load.lua" 2>&1) || status=$?
  if [ "$status" = 124 ]; then echo froze
  elif grep -q "^loaded" <<<"$out"; then echo loaded
  else echo "failed ($status)"; fi
}

fail=0
for i in 1 2 3; do
  r=$(try Selvane "Dotted Eighth" 0); echo "Selvane, factory preset Dotted Eighth, try $i: $r"
  [ "$r" = loaded ] || fail=1
done
for i in 1 2 3; do
  r=$(try ControlGain "Control $i" 1); echo "ControlGain (the framework's wrapper as it ships), try $i: $r"
  [ "$r" = froze ] || fail=1
done
exit $fail
