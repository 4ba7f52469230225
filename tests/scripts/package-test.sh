#!/usr/bin/env bash
# The Debian package as a packager and a user meet it, on this machine (as root):
#   - built by cpack; lintian finds no error or warning; the desktop entry and the metainfo validate;
#   - the same tree as `cmake --install --strip` with a prefix and with DESTDIR;
#   - the same package again from a second build of the same sources in another folder;
#   - installed with dpkg -i: the render tool from the PATH (--version, a factory preset, a saved
#     one), the LV2 plug-in and its 13 presets through lilv, the VST3 plug-in and an installed
#     .vstpreset through the framework's VST3 host, the application from its desktop entry under
#     Xvfb (it quits cleanly on SIGTERM), the manual pages;
#   - removed with dpkg -r: nothing of it is left.
#
#   package-test.sh SOURCE_DIR BUILD_DIR CONFIG VST3_CHECK_TOOL
#
# Exit status 77 (skipped) when not run as root, since it installs into /usr. A selvane package
# that is already installed is never replaced: the test fails and says so.
set -euo pipefail
src=$1 build=$2 config=$3 vst3_check=$4

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: needs root (it installs the package into /usr); skipped"
  exit 77
fi
if dpkg-query -W -f='${Status}' selvane 2>/dev/null | grep -q "installed"; then
  echo "FAIL: a selvane package is installed on this machine; remove it (dpkg -r selvane) to run this test" >&2
  exit 1
fi

work=$(mktemp -d /tmp/selvane-package-test.XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg -r selvane >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo "== $*"; }

# A package's file tree as "mode size sha256 path" lines (links as their target), for comparing.
tree_listing() { # folder
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do
    if [ -L "$f" ]; then
      printf 'link %s -> %s\n' "$f" "$(readlink "$f")"
    elif [ -d "$f" ]; then
      printf '%s dir %s\n' "$(stat -c %a "$f")" "$f"
    else
      printf '%s %s %s %s\n' "$(stat -c %a "$f")" "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -c1-64)" "$f"
    fi
  done)
}

build_package() { # build-folder output-folder
  (cd "$1" && cpack -G DEB -C "$config" -B "$2" >"$2.log" 2>&1) || { cat "$2.log" >&2; return 1; }
  ls "$2"/selvane_*_amd64.deb
}

# --- The package -------------------------------------------------------------------------------
step "building the package"
deb=$(build_package "$build" "$work/package")
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "selvane_${version}_amd64.deb" ] || fail "package file named $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libasound2 libfreetype6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done
grep -q jack <<<"$depends" && fail "JACK must not be a dependency: $depends"

step "lintian"
lintian --fail-on error,warning --info "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }
grep -E '^[EWI]: ' "$work/lintian.log" || true

dpkg-deb -x "$deb" "$work/deb"
step "desktop entry and metainfo"
desktop-file-validate "$work/deb/usr/share/applications/org.selvane.Selvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/deb/usr/share/metainfo/org.selvane.Selvane.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }

# --- cmake --install gives the package's tree ----------------------------------------------------
step "cmake --install with a prefix and with DESTDIR"
cmake --install "$build" --config "$config" --prefix "$work/prefix/usr" --strip >/dev/null
DESTDIR="$work/destdir" cmake --install "$build" --config "$config" --prefix /usr --strip >/dev/null
tree_listing "$work/deb" >"$work/deb.tree"
tree_listing "$work/prefix" >"$work/prefix.tree"
tree_listing "$work/destdir" >"$work/destdir.tree"
# The same files, but the user unit, which names the program under the install's own prefix.
diff -u <(grep -v '/selvane\.service$' "$work/deb.tree") <(grep -v '/selvane\.service$' "$work/prefix.tree") \
  || fail "cmake --install --prefix differs from the package"
grep -qx "ExecStart=$work/prefix/usr/bin/selvane --headless --wait-for-server" \
  "$work/prefix/usr/lib/systemd/user/selvane.service" || fail "the user unit under a prefix does not name that prefix's program"
diff -u "$work/deb.tree" "$work/destdir.tree" || fail "DESTDIR install differs from the package"
# Installed under a prefix of its own, the render tool finds the presets saved under that prefix.
cp "$work/prefix/usr/share/selvane/presets/Swell Hall.state" "$work/prefix/usr/share/selvane/presets/Prefix Only.state"
HOME=$work/home XDG_DATA_DIRS=/nonexistent "$work/prefix/usr/bin/selvane-render" --list-presets | grep -q "^Prefix Only	" \
  || fail "the render tool under a prefix does not find that prefix's presets"

# --- Reproducible: a second build of the same sources in another folder ---------------------------
step "a second build in another folder"
repro=$(dirname "$build")/$(basename "$build")-package-repro
# The compiler cache sees the same relative paths from a folder beside the first one.
. "$src/scripts/lib.sh"
use_ccache "$src"
rm -rf "$repro"
trap 'cleanup; rm -rf "$repro"' EXIT
cmake -S "$src" -B "$repro" -DCMAKE_BUILD_TYPE="$config" -DSELVANE_TESTS=OFF -DSELVANE_BENCHMARKS=OFF >"$work/repro-configure.log" 2>&1 \
  || { cat "$work/repro-configure.log" >&2; exit 1; }
cmake --build "$repro" --config "$config" -j"$(nproc)" >"$work/repro-build.log" 2>&1 || { tail -50 "$work/repro-build.log" >&2; exit 1; }
deb2=$(build_package "$repro" "$work/package2")
if cmp -s "$deb" "$deb2"; then
  echo "the two packages are the same bytes"
else
  # Allowed to differ only in what dpkg-deb stamps: the ar members' own dates.
  for part in control data; do
    mkdir -p "$work/cmp1/$part" "$work/cmp2/$part"
  done
  dpkg-deb -e "$deb" "$work/cmp1/control"; dpkg-deb -e "$deb2" "$work/cmp2/control"
  dpkg-deb -x "$deb2" "$work/cmp2/data"
  diff -r "$work/cmp1/control" "$work/cmp2/control" || fail "the control files differ between two builds"
  tree_listing "$work/cmp2/data" | diff -u "$work/deb.tree" - || fail "the files differ between two builds"
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$deb2") || fail "owners, modes or dates differ between two builds"
fi
rm -rf "$repro"

# --- Installed -----------------------------------------------------------------------------------
snapshot() { # file
  find /usr /etc -xdev 2>/dev/null | LC_ALL=C sort >"$1"
}
snapshot "$work/before.list"
step "dpkg -i"
dpkg -i "$deb" >"$work/dpkg-install.log" 2>&1 || { cat "$work/dpkg-install.log" >&2; fail "dpkg -i"; exit 1; }
installed=1
export HOME=$work/home XDG_DATA_HOME= XDG_DATA_DIRS= XDG_CONFIG_HOME=
mkdir -p "$HOME"

step "the render tool from the PATH"
[ "$(command -v selvane-render)" = /usr/bin/selvane-render ] || fail "selvane-render on the PATH is $(command -v selvane-render)"
[ "$(selvane-render --version)" = "selvane-render $version" ] || fail "--version says '$(selvane-render --version)'"
python3 - "$work/take.wav" <<'EOF'
import math, struct, sys, wave
rate = 48000
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 196 * n / rate) * math.exp(-3 * n / rate)))
                           for n in range(rate)))
EOF
selvane-render --quiet --preset "strings in d" --tail 1 "$work/take.wav" "$work/installed.wav" || fail "render with --preset"
"$build/tools/selvane-render" --quiet --preset "Strings in D" --tail 1 "$work/take.wav" "$work/built.wav"
cmp -s "$work/installed.wav" "$work/built.wav" || fail "the installed render tool renders a preset differently from the build's"
# A preset the user saved, found by name in the user's folder.
mkdir -p "$HOME/.local/share/selvane/presets"
selvane-render --quiet --preset "Shimmer Pad" --set mix=0.4 --save-state "$HOME/.local/share/selvane/presets/My Pad.state" \
  --tail 0 "$work/take.wav" "$work/scratch.wav"
selvane-render --quiet --preset "my pad" --tail 1 "$work/take.wav" "$work/saved.wav" || fail "render with a saved preset"
selvane-render --quiet --state "$HOME/.local/share/selvane/presets/My Pad.state" --tail 1 "$work/take.wav" "$work/state.wav"
cmp -s "$work/saved.wav" "$work/state.wav" || fail "a saved preset by name renders differently from its state file"
[ "$(selvane-render --list-presets | wc -l)" = 14 ] || fail "--list-presets: $(selvane-render --list-presets)"

step "LV2 through lilv"
lv2ls | grep -qx "urn:selvane:selvane" || fail "lv2ls does not list urn:selvane:selvane"
lv2info urn:selvane:selvane >"$work/lv2info.txt" 2>&1 || fail "lv2info"
grep -q "file:///usr/lib/lv2/Selvane.lv2/" "$work/lv2info.txt" || fail "lv2info does not show the bundle in /usr/lib/lv2"
# The preset labels, one per line under "Presets:", up to the blank line.
presets=$(sed -n '/^\tPresets:/,/^$/p' "$work/lv2info.txt" | grep -c $'^\t         [^ ]' || true)
[ "$presets" = 13 ] || { sed -n '/Presets:/,$p' "$work/lv2info.txt" >&2; fail "lv2info lists $presets presets, expected 13"; }

step "VST3 through the framework's host"
"$vst3_check" /usr/lib/vst3 "/usr/share/vst3/presets/Selvane/Selvane/Strings in D.vstpreset" \
  "/usr/share/selvane/presets/Strings in D.state" || fail "the VST3 host check"

step "the application from its desktop entry"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/org.selvane.Selvane.desktop)
read -r -a exec_words <<<"$exec_line"
[ "$(command -v "${exec_words[0]}")" = /usr/bin/selvane ] || fail "the desktop entry's Exec runs $(command -v "${exec_words[0]}")"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$@" >"'"$work"'/app.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 150); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Selvane\"" && break
    sleep 0.2
  done
  xwininfo -root -tree 2>/dev/null | grep -q "\"Selvane\"" || { echo "no window" >&2; kill -KILL $pid; exit 3; }
  kill -TERM $pid
  wait $pid' app "${exec_words[@]}" || { cat "$work/app.log" >&2; fail "the application did not start and quit cleanly"; }
[ -s "$HOME/.config/Selvane.settings" ] || fail "the application saved no settings on quitting"

step "manual pages"
[ "$(man -w selvane-render)" = /usr/share/man/man1/selvane-render.1.gz ] || fail "man -w selvane-render: $(man -w selvane-render 2>&1)"
[ "$(man -w selvane)" = /usr/share/man/man1/selvane.1.gz ] || fail "man -w selvane: $(man -w selvane 2>&1)"

step "the headless user unit"
unit=/usr/lib/systemd/user/selvane.service
[ -f "$unit" ] || fail "no $unit"
grep -qx 'ExecStart=/usr/bin/selvane --headless --wait-for-server' "$unit" || fail "$unit does not start /usr/bin/selvane --headless --wait-for-server"
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user "$unit" >"$work/unit.log" 2>&1 || { cat "$work/unit.log" >&2; fail "systemd-analyze verify $unit"; }
[ ! -s "$work/unit.log" ] || { cat "$work/unit.log" >&2; fail "systemd-analyze verify said something about $unit"; }

step "dpkg -r"
dpkg -r selvane >"$work/dpkg-remove.log" 2>&1 || { cat "$work/dpkg-remove.log" >&2; fail "dpkg -r"; }
installed=0
snapshot "$work/after.list"
diff "$work/before.list" "$work/after.list" >"$work/left.diff" || { cat "$work/left.diff" >&2; fail "dpkg -r left files behind or removed others"; }

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "ok"
