#!/usr/bin/env bash
# Installs the built VST3 and LV2 bundles and the factory presets where Linux hosts look for them.
#
#   bash scripts/install-plugins.sh                   # for this user:
#       ~/.vst3/Selvane.vst3, ~/.lv2/Selvane.lv2, ~/.lv2/Selvane-presets.lv2,
#       ~/.vst3/presets/Selvane/Selvane/*.vstpreset, ~/.local/share/Selvane/presets/*.state
#   bash scripts/install-plugins.sh --system [PREFIX] # for everyone (PREFIX: /usr/local):
#       PREFIX/lib/vst3, PREFIX/lib/lv2, PREFIX/share/vst3/presets/Selvane/Selvane,
#       PREFIX/share/Selvane/presets
#
# Builds first if anything is missing. What an earlier install put there is replaced.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
artefacts="$here/build/Selvane_artefacts/Release"
presets="$here/build/presets"

if [ "${1:-}" = "--system" ]; then
  prefix=${2:-/usr/local}
  vst3_dir="$prefix/lib/vst3"
  lv2_dir="$prefix/lib/lv2"
  vst3_presets="$prefix/share/vst3/presets/Selvane/Selvane"
  state_presets="$prefix/share/Selvane/presets"
elif [ -z "${1:-}" ]; then
  vst3_dir="$HOME/.vst3"
  lv2_dir="$HOME/.lv2"
  vst3_presets="$HOME/.vst3/presets/Selvane/Selvane"
  state_presets="${XDG_DATA_HOME:-$HOME/.local/share}/Selvane/presets"
else
  echo "usage: install-plugins.sh [--system [PREFIX]]" >&2
  exit 2
fi

if [ ! -d "$artefacts/VST3/Selvane.vst3" ] || [ ! -d "$artefacts/LV2/Selvane.lv2" ] \
   || [ ! -d "$presets/lv2/Selvane-presets.lv2" ]; then
  bash "$here/scripts/build.sh"
fi

install_folder() { # source-folder target-parent [name]
  local name=${3:-$(basename "$1")}
  mkdir -p "$2" || { echo "install-plugins: cannot create $2" >&2; exit 1; }
  rm -rf "${2:?}/$name.new"
  cp -R "$1" "$2/$name.new"
  rm -rf "${2:?}/$name"
  mv "$2/$name.new" "$2/$name"
  echo "installed $2/$name"
}
install_folder "$artefacts/VST3/Selvane.vst3" "$vst3_dir"
install_folder "$artefacts/LV2/Selvane.lv2" "$lv2_dir"
install_folder "$presets/lv2/Selvane-presets.lv2" "$lv2_dir"
install_folder "$presets/vst3" "$(dirname "$vst3_presets")" "$(basename "$vst3_presets")"
install_folder "$presets/state" "$(dirname "$state_presets")" "$(basename "$state_presets")"
