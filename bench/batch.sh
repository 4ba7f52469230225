#!/usr/bin/env bash
# The render tool's batch form on this machine: 8 one-minute stereo takes through the default
# setting with --jobs 1 and then with --jobs 2 (and one per core, when that is more), wall time
# of each. Run after a build: bash bench/batch.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool="$here/build/tools/selvane-render"
[ -x "$tool" ] || { echo "batch: build first (bash scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Eight different one-minute takes of plucked notes.
python3 - "$work" <<'PY'
import math, struct, sys, wave
folder = sys.argv[1]
rate = 48000
for take in range(8):
    frames = []
    for i in range(rate * 60):
        t = i / rate
        note = 110.0 * 2 ** (((int(t * 2) + take) % 12) / 12)
        v = 0.3 * math.exp(-3 * (t % 0.5)) * math.sin(2 * math.pi * note * t)
        s = int(32767 * v)
        frames.append(struct.pack('<hh', s, s))
    with wave.open(f"{folder}/take{take + 1}.wav", "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(frames))
PY

cores=$(nproc)
for jobs in 1 2 $([ "$cores" -gt 2 ] && echo "$cores"); do
  rm -rf "$work/out"
  start=$(date +%s.%N)
  "$tool" --quiet --jobs "$jobs" --tail 0 --out-dir "$work/out" "$work"/take*.wav > "$work/summary"
  end=$(date +%s.%N)
  printf 'jobs %-3s %6.1f s wall   (%s)\n' "$jobs" "$(echo "$end - $start" | bc)" "$(cat "$work/summary")"
done
