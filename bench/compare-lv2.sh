#!/usr/bin/env bash
# Side-by-side CPU cost of Selvane's LV2 build and a chain of peer LV2 plug-ins from Debian's
# packages, at 48 kHz and block sizes 64 and 512, measured in one run by the same minimal lilv host
# (selvane-lv2-cost). It reports; it does not fail on a figure.
#
#   bash bench/compare-lv2.sh [--seconds S] [--repeats N]     (defaults: 3 s a run, 5 repetitions)
#
# Selvane runs with all seven stages engaged and shimmer on. The peer chain: drive, auto-wah
# (both mono, so counted twice for a stereo chain), stereo chorus, reverse delay, reverb and a
# shimmer reverb. Runs are interleaved (Selvane, then each peer, repeated), so a machine whose speed
# drifts touches both sides alike; each figure is the median over the repetitions, with the spread
# (lowest to highest) beside it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=3
repeats=5
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --repeats) repeats=$2; shift 2 ;;
    *) echo "usage: compare-lv2.sh [--seconds S] [--repeats N]" >&2; exit 2 ;;
  esac
done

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
plugins=(
  "selvane|urn:selvane:selvane"
  "drive|http://guitarix.sourceforge.net/plugins/gxts9#ts9sim"
  "auto-wah|http://guitarix.sourceforge.net/plugins/gxautowah#autowah"
  "chorus|http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo"
  "rev-delay|http://calf.sourceforge.net/plugins/ReverseDelay"
  "reverb|http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo"
  "shimmer|http://guitarix.sourceforge.net/plugins/gx_shimmizita_#_shimmizita_"
)

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for block in 64 512; do
  for rep in $(seq "$repeats"); do
    for p in "${plugins[@]}"; do
      label=${p%%|*} uri=${p#*|}
      args=()
      [ "$label" = selvane ] && args=("${selvane_all[@]}")
      line=$("$cost" --block "$block" --seconds "$seconds" "${args[@]}" "$uri")
      printf '%s	%s	%s	%s
' "$block" "$rep" "$label" "$line" >> "$results"
    done
  done
done

python3 - "$results" <<'PY'
import statistics, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
# block, repetition, label, uri, inputs, outputs, ns per frame
data, io, uris = {}, {}, {}
for block, rep, label, uri, ins, outs, ns, *rest in rows:
    data.setdefault((int(block), label), []).append((int(rep), float(ns)))
    io[label] = f"{ins}/{outs}"
    uris[label] = uri
labels = list(dict.fromkeys(r[2] for r in rows))
def spread(values):
    return f"{statistics.median(values):8.1f} ({min(values):6.1f}-{max(values):6.1f})"
print(f"{'stage':10} {'in/out':>6} {'ns@64 median (spread)':>26} {'ns@512 median (spread)':>26}  plugin")
for label in labels:
    cells = [spread([v for _, v in data[(b, label)]]) for b in (64, 512)]
    print(f"{label:10} {io[label]:>6} {cells[0]:>26} {cells[1]:>26}  {uris[label]}")
for b in (64, 512):
    reps = sorted({r for r, _ in data[(b, 'selvane')]})
    chains, ratios = [], []
    for r in reps:
        chain = 0.0
        for label in labels[1:]:
            value = dict(data[(b, label)])[r]
            chain += value * (2 if io[label].startswith("1/") else 1)
        chains.append(chain)
        ratios.append(dict(data[(b, 'selvane')])[r] / chain)
    print(f"block {b}: peer chain {spread(chains)} ns (mono peers twice); "
          f"ratio Selvane / chain median {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f}) over {len(ratios)} interleaved repetitions")
PY
