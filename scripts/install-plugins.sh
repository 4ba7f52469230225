#!/usr/bin/env bash
# Installs the built VST3 and LV2 bundles where Linux hosts look for them.
#
#   bash scripts/install-plugins.sh                  # ~/.vst3/Selvane.vst3 and ~/.lv2/Selvane.lv2
#   bash scripts/install-plugins.sh --system [PREFIX] # PREFIX/lib/vst3 and PREFIX/lib/lv2 (PREFIX: /usr/local)
#
# Builds first if the bundles are missing. An existing Selvane bundle in the target is replaced.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
artefacts="$here/build/Selvane_artefacts/Release"

if [ "${1:-}" = "--system" ]; then
  prefix=${2:-/usr/local}
  vst3_dir="$prefix/lib/vst3"
  lv2_dir="$prefix/lib/lv2"
elif [ -z "${1:-}" ]; then
  vst3_dir="$HOME/.vst3"
  lv2_dir="$HOME/.lv2"
else
  echo "usage: install-plugins.sh [--system [PREFIX]]" >&2
  exit 2
fi

if [ ! -d "$artefacts/VST3/Selvane.vst3" ] || [ ! -d "$artefacts/LV2/Selvane.lv2" ]; then
  bash "$here/scripts/build.sh"
fi

install_bundle() { # source-bundle target-folder
  local name
  name=$(basename "$1")
  mkdir -p "$2" || { echo "install-plugins: cannot create $2" >&2; exit 1; }
  rm -rf "${2:?}/$name.new"
  cp -R "$1" "$2/$name.new"
  rm -rf "${2:?}/$name"
  mv "$2/$name.new" "$2/$name"
  echo "installed $2/$name"
}
install_bundle "$artefacts/VST3/Selvane.vst3" "$vst3_dir"
install_bundle "$artefacts/LV2/Selvane.lv2" "$lv2_dir"
