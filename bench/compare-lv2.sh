#!/usr/bin/env bash
# Side-by-side CPU cost of Selvane's LV2 build and peer LV2 plug-ins from Debian's packages, at
# 48 kHz and block sizes 64 and 512, measured in one run by the same minimal lilv host
# (selvane-lv2-cost). It reports; it does not fail on a figure.
#
#   bash bench/compare-lv2.sh [--seconds S]
#
# Selvane runs with all seven stages engaged. The peer chain is a drive, an auto-wah, a chorus, a
# delay and a reverb; mono peers are counted twice, since a stereo chain needs two instances.
# (lv2bench itself cannot load JUCE-built LV2 plug-ins: it offers no options feature.)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=20
[ "${1:-}" = "--seconds" ] && seconds=$2

missing=()
for p in guitarix-lv2 calf-plugins; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "compare-lv2: installing peer plug-ins: ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cost="$here/build/bench/selvane-lv2-cost"
bundle="$here/build/Selvane_artefacts/Release/LV2"
if [ ! -x "$cost" ] || [ ! -d "$bundle/Selvane.lv2" ]; then
  bash "$here/scripts/build.sh" >/dev/null
fi
export LV2_PATH="$bundle:/usr/lib/lv2"

selvane_all=(--set driveAmt=0.5 --set wahAmt=1 --set swellAmt=1 --set chorusMix=1 --set resMix=1
             --set delayMix=0.5 --set delayFb=0.9 --set delayReverse=0.5 --set revMix=0.6
             --set revShimmer=1 --set motionDepth=1)
peers=(
  "drive|http://guitarix.sourceforge.net/plugins/gxts9#ts9sim"
  "auto-wah|http://guitarix.sourceforge.net/plugins/gxautowah#autowah"
  "chorus|http://calf.sourceforge.net/plugins/MultiChorus"
  "delay|http://calf.sourceforge.net/plugins/VintageDelay"
  "reverb|http://calf.sourceforge.net/plugins/Reverb"
)

printf '%-10s %-62s %6s %12s %12s\n' stage plugin in/out "ns@64" "ns@512"
declare -A sum=([64]=0 [512]=0) selvane=()
row() { # label uri args...
  local label=$1 uri=$2; shift 2
  local out64 out512
  out64=$("$cost" --block 64 --seconds "$seconds" "$@" "$uri")
  out512=$("$cost" --block 512 --seconds "$seconds" "$@" "$uri")
  local io n64 n512
  io=$(echo "$out64" | awk -F'\t' '{print $2"/"$3}')
  n64=$(echo "$out64" | awk -F'\t' '{print $4}')
  n512=$(echo "$out512" | awk -F'\t' '{print $4}')
  printf '%-10s %-62s %6s %12s %12s\n' "$label" "$uri" "$io" "$n64" "$n512"
  ROW_IO=$io ROW64=$n64 ROW512=$n512
}

row selvane urn:selvane:selvane "${selvane_all[@]}"
selvane[64]=$ROW64 selvane[512]=$ROW512
for p in "${peers[@]}"; do
  row "${p%%|*}" "${p#*|}"
  instances=1; [ "${ROW_IO%%/*}" = 1 ] && instances=2
  sum[64]=$(echo "${sum[64]} + $instances * $ROW64" | bc -l)
  sum[512]=$(echo "${sum[512]} + $instances * $ROW512" | bc -l)
done
printf '%-10s %-62s %6s %12.1f %12.1f\n' "peers" "(stereo chain: mono peers twice)" "" "${sum[64]}" "${sum[512]}"
printf 'ratio Selvane / peer chain: %.2f at block 64, %.2f at block 512 (ns per stereo sample frame, 48 kHz)\n' \
  "$(echo "${selvane[64]} / ${sum[64]}" | bc -l)" "$(echo "${selvane[512]} / ${sum[512]}" | bc -l)"
