#!/usr/bin/env bash
# scripts/install-plugins.sh as a user runs it, into a private HOME and a private prefix: an
# install, the user's own presets saved beside ours, a second install (an update), and --uninstall.
# The user's files must come through all of it untouched; ours must be there after each install
# and gone after --uninstall.
#
#   install-plugins-test.sh BUILD_DIR CONFIG
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export SELVANE_BUILD=$1 SELVANE_CONFIG=$2
script="$here/scripts/install-plugins.sh"

work=$(mktemp -d)
trap 'umount "$work/full" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=
mkdir -p "$HOME"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_file() { [ -f "$1" ] || fail "missing: $1"; }
expect_gone() { [ ! -e "$1" ] || fail "still there: $1"; }
expect_same() { cmp -s "$1" "$2" || fail "changed: $2"; }

run_install() { # label args...
  local label=$1; shift
  bash "$script" "$@" >"$work/$label.log" 2>&1 || { cat "$work/$label.log" >&2; fail "$label exited non-zero"; }
}

check_round() { # root-vst3 root-lv2 vst3-presets state-presets manifest args...
  local vst3=$1 lv2=$2 vst3_presets=$3 state_presets=$4 manifest=$5; shift 5

  run_install first "$@"
  expect_file "$vst3/Selvane.vst3/Contents/x86_64-linux/Selvane.so"
  expect_file "$lv2/Selvane.lv2/manifest.ttl"
  expect_file "$lv2/Selvane-presets.lv2/manifest.ttl"
  expect_file "$vst3_presets/Shimmer Pad.vstpreset"
  expect_file "$state_presets/Shimmer Pad.state"
  expect_file "$manifest"

  # What users and hosts save beside ours: a host's user preset of the VST3, the application's
  # user preset, another plug-in's bundle, and a user's note inside our own preset folder.
  mkdir -p "$lv2/Other.lv2"
  printf 'tone' >"$vst3_presets/My Tone.vstpreset"
  printf 'pad' >"$state_presets/My Pad.state"
  printf 'other' >"$lv2/Other.lv2/manifest.ttl"
  local user_files=("$vst3_presets/My Tone.vstpreset" "$state_presets/My Pad.state" "$lv2/Other.lv2/manifest.ttl")
  for f in "${user_files[@]}"; do cp "$f" "$work/$(basename "$f").orig"; done

  # An update: one of our files changed on disk (an older build's), one that this build no longer
  # ships but an earlier install listed.
  printf 'old' >"$state_presets/Init.state"
  printf 'retired' >"$state_presets/Retired Preset.state"
  printf '%s\n' "$state_presets/Retired Preset.state" >>"$manifest"

  run_install second "$@"
  for f in "${user_files[@]}"; do expect_same "$work/$(basename "$f").orig" "$f"; done
  expect_same "$SELVANE_BUILD/presets/state/Init.state" "$state_presets/Init.state"
  expect_gone "$state_presets/Retired Preset.state"
  expect_file "$vst3_presets/Shimmer Pad.vstpreset"
  [ -z "$(find "$vst3" "$lv2" "$state_presets" -name '.*.??????')" ] || fail "temporary files left behind"

  run_install uninstall --uninstall "$@"
  for f in "${user_files[@]}"; do expect_same "$work/$(basename "$f").orig" "$f"; done
  expect_gone "$vst3/Selvane.vst3"
  expect_gone "$lv2/Selvane.lv2"
  expect_gone "$lv2/Selvane-presets.lv2"
  expect_gone "$vst3_presets/Shimmer Pad.vstpreset"
  expect_gone "$state_presets/Shimmer Pad.state"
  expect_gone "$manifest"
  # Only the user's files are left in the shared folders.
  [ "$(ls -A "$vst3_presets")" = "My Tone.vstpreset" ] || fail "left in $vst3_presets: $(ls -A "$vst3_presets")"
  [ "$(ls -A "$state_presets")" = "My Pad.state" ] || fail "left in $state_presets: $(ls -A "$state_presets")"

  # A second --uninstall (no list left: it goes by the names this build ships) finds nothing of
  # ours and still leaves the user's files.
  run_install uninstall-again --uninstall "$@"
  for f in "${user_files[@]}"; do expect_same "$work/$(basename "$f").orig" "$f"; done
}

echo "per-user install"
check_round "$HOME/.vst3" "$HOME/.lv2" "$HOME/.vst3/presets/Selvane/Selvane" "$HOME/.local/share/selvane/presets" \
            "$HOME/.local/share/selvane/installed-files"

echo "system install into a prefix"
prefix=$work/prefix
check_round "$prefix/lib/vst3" "$prefix/lib/lv2" "$prefix/share/vst3/presets/Selvane/Selvane" "$prefix/share/selvane/presets" \
            "$prefix/share/selvane/installed-files" --system "$prefix"

# Nothing of ours is left in the prefix, and the folders it emptied are gone.
left=$(cd "$prefix" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./lib/lv2/Other.lv2/manifest.ttl ./share/selvane/presets/My Pad.state ./share/vst3/presets/Selvane/Selvane/My Tone.vstpreset " ] \
  || fail "files left in the prefix: $left"

echo "an install of an older layout (state files and list in share/Selvane) is taken over"
old=$HOME/.local/share/Selvane
rm -rf "$HOME/.local/share/selvane"
mkdir -p "$old/presets"
printf 'old' >"$old/presets/Init.state"
printf 'mine' >"$old/presets/My Old Pad.state"
printf '%s\n' "$old/presets/Init.state" >"$old/installed-files"
run_install over-old
expect_gone "$old/presets/Init.state"
expect_gone "$old/installed-files"
[ "$(cat "$old/presets/My Old Pad.state")" = mine ] || fail "the user's preset in the old folder changed"
expect_same "$SELVANE_BUILD/presets/state/Init.state" "$HOME/.local/share/selvane/presets/Init.state"
run_install over-old-uninstall --uninstall
expect_gone "$HOME/.local/share/selvane"

echo "an update onto a full disk leaves every installed file as it was"
if [ "$(id -u)" -eq 0 ]; then
  full=$work/full
  mkdir -p "$full"
  # Room for one install and a little more (a sanitizer build's bundles are several times larger).
  need=$(du -sb "$SELVANE_BUILD/Selvane_artefacts/$SELVANE_CONFIG/VST3" "$SELVANE_BUILD/Selvane_artefacts/$SELVANE_CONFIG/LV2" \
           "$SELVANE_BUILD/presets" | awk '{ s += $1 } END { print int (s * 1.5 / 1024) + 16384 }')
  mount -t tmpfs -o "size=${need}k" tmpfs "$full"
  full_home=$full/home
  mkdir -p "$full_home"
  HOME=$full_home bash "$script" >"$work/full-first.log" 2>&1 || { cat "$work/full-first.log" >&2; fail "the install onto the small disk failed"; }
  (cd "$full_home" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) >"$work/full-before"
  # Every byte that is left taken.
  dd if=/dev/zero of="$full/filler" bs=1M 2>/dev/null || true
  dd if=/dev/zero of="$full/filler2" bs=1 2>/dev/null || true
  if HOME=$full_home bash "$script" >"$work/full-second.log" 2>&1; then
    fail "an update onto a full disk said it succeeded"
  fi
  grep -q "install-plugins: cannot write" "$work/full-second.log" || fail "no message: $(cat "$work/full-second.log")"
  (cd "$full_home" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) >"$work/full-after"
  cmp -s "$work/full-before" "$work/full-after" || fail "installed files changed on the full disk: $(diff "$work/full-before" "$work/full-after" | head -5)"
  umount "$full"
else
  echo "skipped: mounting a small tmpfs needs root (CI runs as root)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "ok"
