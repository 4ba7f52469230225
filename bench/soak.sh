#!/usr/bin/env bash
# Soak through the render tool: five and ten minutes of varied audio (chords, noise bursts,
# full-scale squares, sweeps, silences) at the most extreme settings. Reports, for each run, the CPU
# seconds, the peak resident memory of the tool, and whether the output stayed finite and within
# +-1. Flat memory: the two peaks match. No slow-down: the ten-minute run costs twice the five.
# It reports; it does not fail on a figure.
#
#   bash bench/soak.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool="$here/build/tools/selvane-render"
[ -x "$tool" ] || bash "$here/scripts/build.sh" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$tool" "$work" <<'PY'
import array, math, random, resource, subprocess, sys, time, wave

tool, work = sys.argv[1], sys.argv[2]
rate = 44100
settings = ["driveAmt=1", "wahAmt=1", "wahRes=1", "wahSens=1", "chorusMix=1", "chorusDepth=1",
            "chorusRate=6", "swellAmt=1", "swellTime=20", "resMix=1", "resDecay=1", "resDamp=16000",
            "delayMix=1", "delayFb=1.05", "delayReverse=1", "delayGrit=0", "delayTime=40", "revMix=1",
            "revDecay=1", "revShimmer=1", "revSize=1", "motionDepth=1", "motionRate=2", "outGain=12"]

def write_input(path, minutes):
    random.seed(42)
    n = int(minutes * 60 * rate)
    samples = array.array("h", bytes(2 * n))
    for i in range(n):
        t = i / rate
        section = int(t / 3.7) % 5
        if section == 0:
            v = 0.4 * math.sin(2 * math.pi * 82.4 * t) + 0.3 * math.sin(2 * math.pi * 246.9 * t)
        elif section == 1:
            v = (random.random() * 2 - 1) * math.exp(-4 * (t % 0.5))
        elif section == 2:
            v = 1.0 if (t * 110) % 1 < 0.5 else -1.0
        elif section == 3:
            v = 0.8 * math.sin(2 * math.pi * (200 + 3000 * (t % 1)) * t)
        else:
            v = 0.0
        samples[i] = int(max(-1.0, min(1.0, v)) * 32767)
    with wave.open(path, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(samples.tobytes())

results = []
for minutes in (5, 10):
    src, out = f"{work}/in{minutes}.wav", f"{work}/out{minutes}.wav"
    write_input(src, minutes)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.time()
    args = [tool, "--quiet", "--block", "64", "--tail", "0", "--format", "f32"]
    for s in settings:
        args += ["--set", s]
    # The tool's own peak resident memory (VmHWM), polled while it runs: the children's rusage
    # peak would include this script's memory from before the exec.
    child = subprocess.Popen(args + [src, out])
    peak_kb = 0
    while child.poll() is None:
        try:
            with open(f"/proc/{child.pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        peak_kb = max(peak_kb, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.1)
    if child.returncode != 0:
        sys.exit(f"soak: the render tool failed with status {child.returncode}")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    # Finite and bounded: read the float WAV back (data chunk after the header).
    with open(out, "rb") as f:
        raw = f.read()
    pos = raw.find(b"data") + 8
    floats = array.array("f")
    floats.frombytes(raw[pos: pos + (len(raw) - pos) // 4 * 4])
    ok = all(math.isfinite(x) and abs(x) <= 1.0 for x in floats)
    del floats, raw
    results.append((minutes, cpu, peak_kb, ok, time.time() - start))
    print(f"{minutes:2d} min: {cpu:6.1f} CPU s, peak memory of the tool {peak_kb / 1024:6.1f} MiB, "
          f"output finite and within +-1: {ok}")

(_, cpu5, rss5, _, _), (_, cpu10, rss10, _, _) = results
print(f"ten minutes cost {cpu10 / cpu5:.2f} x five minutes (2.00 = no slow-down); "
      f"peak memory grew by {(rss10 - rss5) / 1024:.1f} MiB from the five- to the ten-minute run")
PY
