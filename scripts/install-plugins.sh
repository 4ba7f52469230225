#!/usr/bin/env bash
# Installs the built VST3 and LV2 bundles and the factory presets where Linux hosts look for them,
# or removes them again.
#
#   bash scripts/install-plugins.sh                   # for this user:
#       ~/.vst3/Selvane.vst3, ~/.lv2/Selvane.lv2, ~/.lv2/Selvane-presets.lv2,
#       ~/.vst3/presets/Selvane/Selvane/*.vstpreset, ~/.local/share/selvane/presets/*.state
#   bash scripts/install-plugins.sh --system [PREFIX] # for everyone (PREFIX: /usr/local):
#       PREFIX/lib/vst3, PREFIX/lib/lv2, PREFIX/share/vst3/presets/Selvane/Selvane,
#       PREFIX/share/selvane/presets
#   bash scripts/install-plugins.sh --uninstall [--system [PREFIX]]
#       removes exactly the files an install put there
#
# The preset folders are shared: hosts save their users' presets of the plug-in into the VST3
# preset folder, and the application's own user presets live beside the factory state files. So
# an install writes and updates only our own files, one by one, and records them in a list
# (share/selvane/installed-files); a later install removes only files of that list that it no
# longer ships, and --uninstall removes the listed files and the folders it leaves empty. A file
# we did not install is never touched.
#
# Earlier installs kept the state files and the list in share/Selvane (capital S): the next
# install or --uninstall takes that list over, so those files are updated or removed as well.
#
# A system-wide install is better made with `cmake --install` or the Debian package (see README);
# --system is for a prefix that is not managed by a package.
#
# SELVANE_BUILD names the build folder to install from (default: build/ in the checkout), and
# SELVANE_CONFIG its configuration (default Release). Builds first if anything is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${SELVANE_BUILD:-$here/build}
artefacts="$build/Selvane_artefacts/${SELVANE_CONFIG:-Release}"
presets="$build/presets"

usage() { echo "usage: install-plugins.sh [--uninstall] [--system [PREFIX]]" >&2; exit 2; }

uninstall=0
if [ "${1:-}" = "--uninstall" ]; then
  uninstall=1
  shift
fi
if [ "${1:-}" = "--system" ]; then
  prefix=${2:-/usr/local}
  [ $# -le 2 ] || usage
  vst3_dir="$prefix/lib/vst3"
  lv2_dir="$prefix/lib/lv2"
  vst3_presets="$prefix/share/vst3/presets/Selvane/Selvane"
  data_dir="$prefix/share/selvane"
elif [ $# -eq 0 ]; then
  vst3_dir="$HOME/.vst3"
  lv2_dir="$HOME/.lv2"
  vst3_presets="$HOME/.vst3/presets/Selvane/Selvane"
  data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/selvane"
else
  usage
fi
state_presets="$data_dir/presets"
manifest="$data_dir/installed-files"
old_data_dir="$(dirname "$data_dir")/Selvane"
old_manifest="$old_data_dir/installed-files"

# Every file we ship: "source<TAB>target", one per line.
shipped() {
  local from to
  while IFS=$'\t' read -r from to; do
    (cd "$from" && find . -type f | LC_ALL=C sort) | while read -r f; do
      printf '%s\t%s\n' "$from/${f#./}" "$to/${f#./}"
    done
  done <<EOF
$artefacts/VST3/Selvane.vst3	$vst3_dir/Selvane.vst3
$artefacts/LV2/Selvane.lv2	$lv2_dir/Selvane.lv2
$presets/lv2/Selvane-presets.lv2	$lv2_dir/Selvane-presets.lv2
$presets/vst3	$vst3_presets
$presets/state	$state_presets
EOF
}

# Puts one file in place: written beside its target, flushed to disk, then renamed over it, so a
# host never sees half a file and a failure (a full disk) leaves the old one as it was. A target
# that exists and is not a regular file (a FIFO, a device) is written into, never replaced.
put() { # from to
  local from=$1 to=$2 tmp
  if [ -e "$to" ] && [ ! -f "$to" ]; then
    cat -- "$from" >"$to" && return 0
    echo "install-plugins: cannot write $to" >&2
    return 1
  fi
  tmp=$(mktemp "$(dirname "$to")/.$(basename "$to").XXXXXX") || {
    echo "install-plugins: cannot write beside $to" >&2
    return 1
  }
  if cp -- "$from" "$tmp" && chmod --reference="$from" -- "$tmp" && sync -- "$tmp" && mv -f -- "$tmp" "$to"; then
    sync -- "$(dirname "$to")" 2>/dev/null || true
    return 0
  fi
  rm -f -- "$tmp"
  echo "install-plugins: cannot write $to (nothing there was changed)" >&2
  return 1
}

# Removes the folders above a removed file that are left empty, up to (not including) the
# folders an install starts from.
prune_empty() {
  local dir=$1
  while [ -d "$dir" ]; do
    case "$dir" in
      / | "$HOME" | "$vst3_dir" | "$lv2_dir" | "$(dirname "$data_dir")") return ;;
    esac
    rmdir "$dir" 2>/dev/null || return 0
    dir=$(dirname "$dir")
  done
}

remove_listed() { # list-file [keep-list-file]
  local target
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    if [ $# -ge 2 ] && grep -Fxq -- "$target" "$2"; then
      continue
    fi
    if [ -f "$target" ] || [ -L "$target" ]; then
      rm -f -- "$target"
      echo "removed $target"
    fi
    prune_empty "$(dirname "$target")"
  done <"$1"
}

# The list an older install left in share/Selvane becomes ours.
take_over_old_list() {
  [ -f "$old_manifest" ] && [ "$old_manifest" != "$manifest" ] || return 0
  mkdir -p "$data_dir"
  cat "$old_manifest" >>"$manifest"
  rm -f -- "$old_manifest"
  prune_empty "$old_data_dir"
}

if [ "$uninstall" = 1 ]; then
  take_over_old_list
  if [ -f "$manifest" ]; then
    remove_listed "$manifest"
  elif [ -d "$artefacts/VST3/Selvane.vst3" ] && [ -d "$presets/state" ]; then
    # An install from before the list was kept: the files this build ships, by name.
    listed=$(mktemp)
    shipped | cut -f2 >"$listed"
    remove_listed "$listed"
    rm -f "$listed"
  else
    echo "install-plugins: nothing to remove: no list of installed files at $manifest" >&2
    exit 1
  fi
  rm -f -- "$manifest"
  prune_empty "$data_dir"
  exit 0
fi

if [ ! -d "$artefacts/VST3/Selvane.vst3" ] || [ ! -d "$artefacts/LV2/Selvane.lv2" ] \
   || [ ! -d "$presets/lv2/Selvane-presets.lv2" ] || [ ! -d "$presets/state" ]; then
  bash "$here/scripts/build.sh"
fi

take_over_old_list
new_list=$(mktemp)
trap 'rm -f "$new_list"' EXIT
shipped | while IFS=$'\t' read -r from to; do
  mkdir -p "$(dirname "$to")" || { echo "install-plugins: cannot create $(dirname "$to")" >&2; exit 1; }
  put "$from" "$to" || exit 1
  printf '%s\n' "$to" >>"$new_list"
done

# Files an earlier install put there that this one no longer ships (a renamed preset, say).
if [ -f "$manifest" ]; then
  remove_listed "$manifest" "$new_list"
fi
mkdir -p "$data_dir"
put "$new_list" "$manifest"

for folder in "$vst3_dir/Selvane.vst3" "$lv2_dir/Selvane.lv2" "$lv2_dir/Selvane-presets.lv2" "$vst3_presets" \
              "$state_presets"; do
  echo "installed $folder"
done
