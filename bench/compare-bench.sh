#!/usr/bin/env bash
# Runs two selvane_bench binaries alternately on this machine and prints each case's median time
# per stereo sample and the speed-up (old / new). Not a test: figures depend on the machine.
#
#   bash bench/compare-bench.sh OLD_BINARY [NEW_BINARY] [ROUNDS] [FILTER]
#
# NEW_BINARY defaults to build/bench/selvane_bench, ROUNDS to 7, FILTER to EverythingOn|Silence.
# An old binary comes from building an earlier commit, for example:
#   git worktree add /tmp/old <commit> && cmake -S /tmp/old -B /tmp/old/build && cmake --build /tmp/old/build --target selvane_bench
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
old=${1:?usage: compare-bench.sh OLD_BINARY [NEW_BINARY] [ROUNDS] [FILTER]}
new=${2:-$here/build/bench/selvane_bench}
rounds=${3:-7}
filter=${4:-EverythingOn|SilenceAfterLoudTail}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

for ((r = 1; r <= rounds; ++r)); do
  for which in old new; do
    bin=$old
    [ "$which" = new ] && bin=$new
    "$bin" --benchmark_filter="$filter" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null \
      | awk -F, -v w="$which" 'NR > 1 && $1 ~ /^"BM_/ { gsub(/"/, "", $1); print w, $1, $4, $11 }' >> "$out"
  done
done

python3 - "$out" "$rounds" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
cases = sorted({r[1] for r in rows})
print(f"{sys.argv[2]} alternating rounds; CPU ns per stereo sample (median, min-max)")
for c in cases:
    # The case's own per-sample counter where it has one (any block size), else its time per
    # 512-sample block.
    def per_sample(r):
        return float(r[3]) * 1e9 if len(r) > 3 and r[3] else float(r[2]) / 512
    t = {w: [per_sample(r) for r in rows if r[1] == c and r[0] == w] for w in ("old", "new")}
    if not t["old"] or not t["new"]:
        print(f"{c:28s} only in the {'new' if t['new'] else 'old'} binary: not compared")
        continue
    mo, mn = statistics.median(t["old"]), statistics.median(t["new"])
    print(f"{c:28s} old {mo:7.1f} ({min(t['old']):.1f}-{max(t['old']):.1f})  new {mn:7.1f} ({min(t['new']):.1f}-{max(t['new']):.1f})  speed-up {mo / mn:.2f}x")
PY
