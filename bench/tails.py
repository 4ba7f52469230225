#!/usr/bin/env python3
"""How each factory preset's tail ends, and where Shimmer and Decay make the reverb sustain itself.

Renders a plucked phrase (3 s) and 31 s of silence through build/tools/selvane-render and prints,
per preset, the peak of the last second (30 s after the phrase) against the loudest peak; then, for
the reverb fully wet, the same for a grid of Decay and Shimmer values.

    python3 bench/tails.py [--grid-only | --presets-only]
"""
import array, math, os, subprocess, sys, tempfile, wave

here = os.path.dirname(os.path.abspath(__file__))
tool = os.path.join(here, "..", "build", "tools", "selvane-render")
rate = 48000


def phrase(path):
    notes = [164.8, 246.9, 329.6, 415.3, 493.9]
    n = int(rate * 34)
    samples = array.array("h", [0]) * (2 * n)
    for k, f in enumerate(notes):
        start = int(k * 0.4 * rate)
        for i in range(start, int(rate * 3)):
            t = (i - start) / rate
            v = int(32767 * 0.35 * math.exp(-2.5 * t) * math.sin(2 * math.pi * f * t))
            samples[2 * i] = max(-32768, min(32767, samples[2 * i] + v))
            samples[2 * i + 1] = samples[2 * i]
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def tail_db(args, source, scratch):
    out = os.path.join(scratch, "out.wav")
    subprocess.run([tool, "--quiet", "--tail", "0", "--format", "s16", *args, source, out], check=True)
    with wave.open(out, "rb") as w:
        data = array.array("h", w.readframes(w.getnframes()))
    loudest = max(abs(min(data)), max(data)) or 1
    last = data[-2 * rate:]
    end = max(abs(min(last)), max(last))
    return 20 * math.log10(max(end, 1) / loudest), 20 * math.log10(max(end, 1) / 32768)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "phrase.wav")
        phrase(source)
        if "--grid-only" not in sys.argv:
            names = subprocess.run([tool, "--list-presets"], capture_output=True, text=True, check=True).stdout
            print(f"{'preset':16} {'last second vs peak':>20} {'dBFS':>8}")
            for line in names.strip().splitlines():
                name = line.split("\t")[0]
                rel, absolute = tail_db(["--preset", name], source, scratch)
                print(f"{name:16} {rel:17.1f} dB {absolute:8.1f}")
        if "--presets-only" not in sys.argv:
            print("\nreverb fully wet (mix 1, reverb 1, delay 0): last second against the peak / in dBFS")
            shimmers = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7]
            print("decay  " + "".join(f"{s:>13}" for s in shimmers))
            for decay in [0.5, 0.7, 0.85, 1.0]:
                row = []
                for s in shimmers:
                    rel, absolute = tail_db(["--set", "revMix=1", "--set", "delayMix=0", "--set", f"revDecay={decay}",
                                             "--set", f"revShimmer={s}"], source, scratch)
                    row.append(f"{rel:6.1f}/{absolute:<6.1f}")
                print(f"{decay:<7}" + "".join(row))


if __name__ == "__main__":
    main()
