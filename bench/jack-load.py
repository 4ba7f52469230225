#!/usr/bin/env python3
"""The application playing live on a dummy JACK server with every stage engaged: the server's
xruns and DSP load over a minute, at periods 64 and 256 (48 kHz).

Starts its own server under a private name (jackd2's dummy backend, real time without real-time
rights, asynchronous as a player runs it), the application under xvfb-run with a private HOME whose
saved state engages every stage, a metronome into its inputs, and jack_cpu_load.

    python3 bench/jack-load.py [--seconds 60] [--periods 64,256]
"""
import argparse, os, re, signal, subprocess, sys, tempfile, time, wave

here = os.path.dirname(os.path.abspath(__file__))
app = os.path.join(here, "..", "build", "Selvane_artefacts", "Release", "Standalone", "Selvane")
tool = os.path.join(here, "..", "build", "tools", "selvane-render")
everything = ["driveAmt=0.4", "wahAmt=0.6", "chorusMix=0.5", "swellAmt=0.5", "resMix=0.5", "resDecay=0.9",
              "delayMix=0.5", "delayFb=0.7", "delayReverse=0.5", "revMix=0.6", "revShimmer=0.3", "motionDepth=0.5"]
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def framework_base64(data):
    """The framework's own text form of a memory block (what its settings files hold)."""
    def bits(start, count):
        result, so_far, byte, offset = 0, 0, start >> 3, start & 7
        while count > 0 and byte < len(data):
            now = min(count, 8 - offset)
            mask = (0xff >> (8 - now)) << offset
            result |= ((data[byte] & mask) >> offset) << so_far
            so_far += now
            count -= now
            byte += 1
            offset = 0
        return result
    chars = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(table[bits(i * 6, 6)] for i in range(chars))


def state_block(scratch):
    silent = os.path.join(scratch, "silent.wav")
    with wave.open(silent, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"\0" * 4 * 480)
    state = os.path.join(scratch, "state")
    args = [tool, "--quiet", "--tail", "0", "--save-state", state]
    for s in everything:
        args += ["--set", s]
    subprocess.run(args + [silent, os.path.join(scratch, "out.wav")], check=True)
    return open(state, "rb").read()


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def run(period, seconds, scratch, settings_text):
    name = f"selvane-load-{os.getpid()}-{period}"
    env = dict(os.environ, JACK_DEFAULT_SERVER=name)
    home = os.path.join(scratch, f"home{period}")
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "Selvane.settings"), "w") as f:
        f.write(settings_text)
    log = open(os.path.join(scratch, f"jackd{period}.log"), "w+")
    server = subprocess.Popen(["jackd", "-n", name, "-r", "-d", "dummy", "-r", "48000", "-p", str(period)],
                              stdout=log, stderr=subprocess.STDOUT)
    procs = []
    try:
        def ports():
            r = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True)
            return r.stdout.split()
        if not wait_for(lambda: "system:playback_1" in ports(), 10):
            raise RuntimeError("jackd did not start")
        procs.append(subprocess.Popen(["xvfb-run", "-a", app], env=dict(env, HOME=home),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        if not wait_for(lambda: "Selvane:in_1" in ports(), 60):
            raise RuntimeError("the application did not open JACK")
        procs.append(subprocess.Popen(["jack_metro", "-b", "100", "-f", "330", "-D", "200"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: any(p.startswith("metro:") for p in ports()), 10)
        metro = next(p for p in ports() if p.startswith("metro:"))
        for c in (1, 2):
            subprocess.run(["jack_connect", metro, f"Selvane:in_{c}"], env=env, check=True)
        log.seek(0, os.SEEK_END)
        before = log.tell()
        load = subprocess.run(["timeout", str(seconds), "jack_cpu_load"], env=env, capture_output=True, text=True)
        loads = [float(v) for v in re.findall(r"DSP load ([0-9.]+)", load.stdout)]
        log.seek(before)
        xruns = sum(1 for line in log if "xrun" in line.lower())
        return loads, xruns
    finally:
        for p in reversed(procs):
            try:
                os.killpg(p.pid, signal.SIGTERM) if p.args[0] == "xvfb-run" else p.terminate()
                p.wait(10)
            except Exception:
                p.kill()
        server.send_signal(signal.SIGTERM)
        server.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--periods", default="64,256")
    a = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        block = state_block(scratch)
        settings = ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="filterState" val="'
                    + framework_base64(block) + '"/>\n</PROPERTIES>\n')
        print(f"{'period':>6} {'seconds':>8} {'xruns':>6} {'DSP load mean':>14} {'max':>6}")
        for period in [int(p) for p in a.periods.split(",")]:
            loads, xruns = run(period, a.seconds, scratch, settings)
            mean = sum(loads) / len(loads) if loads else float("nan")
            print(f"{period:>6} {a.seconds:>8} {xruns:>6} {mean:>13.1f}% {max(loads, default=float('nan')):>5.1f}%")


if __name__ == "__main__":
    sys.exit(main())
