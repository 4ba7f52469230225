#!/usr/bin/env bash
# The LV2 plug-in in Debian 12's Ardour 7.3, headless (its Lua session tool on the Dummy backend):
# the plug-in inserted on a track, the session saved, a factory preset loaded, the session saved
# again. The values Ardour keeps for the ports and for its controls (what its generic window
# shows) must be the plug-in's defaults and then the preset's, and Ardour must read Sync and
# Freeze as switches and Root and Division as lists with names.
#
#   bash tests/hosts/ardour-lv2.sh [BUILD_DIR] [PRESET]   (as root: installs ardour if missing)
#
# Not part of the test suite (Ardour is a large install, and its headless tool crashes now and
# then on its own: run it again before blaming the plug-in). Prints what it compared; exits
# non-zero on a difference.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$here/build}")
preset=${2:-Dotted Eighth}
bundle="$build/Selvane_artefacts/Release/LV2/Selvane.lv2"
presets="$build/presets/lv2/Selvane-presets.lv2"
[ -d "$bundle" ] && [ -d "$presets" ] || { echo "no LV2 build in $build; build first" >&2; exit 2; }

if ! command -v ardour7-lua >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ardour >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/lv2"
cp -R "$bundle" "$presets" "$work/lv2/"

cat >"$work/session.lua" <<'LUA'
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(os.getenv("SESSION"), "s", 48000)
local t = Session:new_audio_track(2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "urn:selvane:selvane", ARDOUR.PluginType.LV2, "")
if proc:isnil() then print("no plug-in") quit() end
t:add_processor_by_index(proc, 0, nil, true)
local pl = proc:to_insert():plugin(0)
for i = 0, pl:parameter_count() - 1 do
  if pl:parameter_is_input(i) and pl:parameter_is_control(i) then
    local _, r = pl:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    local d = r[2]
    local names = {}
    for k, v in pairs(ARDOUR.LuaAPI.desc_scale_points(d)) do names[#names + 1] = string.format("%g=%s", v, k) end
    table.sort(names)
    print(string.format("control\t%s\ttoggled=%s\tlist=%s\tnames=%s", pl:parameter_label(i), tostring(d.toggled),
                        tostring(d.enumeration), table.concat(names, ",")))
  end
end
Session:save_state("defaults", false, false, false, false, false)
local pr = pl:preset_by_label(os.getenv("PRESET"))
if not (pr and pr.valid) then print("no preset") quit() end
print("loaded", pl:load_preset(pr))
Session:save_state("preset", false, false, false, false, false)
close_session()
quit()
LUA

out=$(env -u DISPLAY HOME="$work/home" LV2_PATH="$work/lv2:/usr/lib/lv2" SESSION="$work/session" PRESET="$preset" \
      timeout 120 ardour7-lua "$work/session.lua" 2>&1) || true
grep -E "^(control|loaded|no )" <<<"$out" || true
grep -qP "^loaded\s+true" <<<"$out" || { echo "ardour-lv2: the preset did not load"; exit 1; }

"$build/tools/selvane-render" --list-params >"$work/params.tsv"
python3 - "$work" "$presets" "$preset" <<'PY'
import re, sys, pathlib
work, presets, name = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
defaults = {}
for line in (work / "params.tsv").read_text().splitlines()[1:]:
    cells = line.split("\t")
    kind, default = cells[2], cells[5]
    # a choice's default is listed by its name; its index is checked with the preset
    defaults[cells[0]] = None if kind == "choice" else {"off": 0.0, "on": 1.0}.get(default, None) if kind == "switch" else float(default)
# The preset's port values, from its Turtle file (the one whose label is the name).
wanted = None
for ttl in presets.glob("*.ttl"):
    text = ttl.read_text()
    if f'rdfs:label "{name}"' in text and "lv2:port" in text:
        wanted = {m[0]: float(m[1]) for m in re.findall(r'lv2:symbol "(\w+)" ; pset:value ([-0-9.e]+)', text)}
failures = 0
def ports_and_controls(snapshot):
    xml = (work / "session" / f"{snapshot}.ardour").read_text()
    ports = {m[0]: float(m[1]) for m in re.findall(r'<Port symbol="(\w+)" value="([^"]+)"', xml)}
    controls = {m[1]: float(m[0]) for m in re.findall(r'<Controllable name="[^"]*" id="\d+" flags="[^"]*" value="([^"]+)" parameter="\d+" symbol="(\w+)"', xml)}
    return ports, controls
for snapshot, expected in (("defaults", defaults), ("preset", wanted)):
    ports, controls = ports_and_controls(snapshot)
    for symbol, value in expected.items():
        if value is None:
            continue
        for what, held in (("port", ports), ("control", controls)):
            got = held.get(symbol)
            if got is None or abs(got - value) > 1e-6 * max(1.0, abs(value)):
                print(f"ardour-lv2: {snapshot}: {what} {symbol} holds {got}, not {value}")
                failures += 1
    print(f"ardour-lv2: {snapshot}: {len(ports)} ports and {len(controls)} controls compared")
sys.exit(1 if failures else 0)
PY
status=$?
for label in "Delay Sync" "Reverb Freeze"; do
  grep -qP "^control\t$label\ttoggled=true" <<<"$out" || { echo "ardour-lv2: $label is not a switch"; status=1; }
done
for label in "Resonator Root" "Delay Division"; do
  grep -qP "^control\t$label\ttoggled=false\tlist=true\tnames=.+" <<<"$out" || { echo "ardour-lv2: $label is not a list with names"; status=1; }
done
exit $status
