#!/usr/bin/env python3
"""What the application costs while nothing is played: its share of one core over 30 s with its
window shown and with it minimised, beside a peer LV2 reverb with its own window in jalv, all on
one dummy JACK server at period 256 (48 kHz), under a private Xvfb with a small window manager (twm,
so a window can be minimised). Only the programs' own processes are counted (every thread), not the
X server's or the JACK server's.

    python3 bench/idle-cpu.py [--seconds 30]

Installs what it needs first (twm, xdotool, jalv, dragonfly-reverb-lv2) when run as root.
"""
import argparse, os, shutil, signal, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
app = os.path.join(here, "..", "build", "Selvane_artefacts", "Release", "Standalone", "Selvane")
peer_uri = "urn:dragonfly:room"
needed = {"twm": "twm", "xdotool": "xdotool", "jalv.gtk3": "jalv", "Xvfb": "xvfb"}
ticks = os.sysconf("SC_CLK_TCK")


def ensure_tools():
    missing = [pkg for tool, pkg in needed.items() if shutil.which(tool) is None]
    if not os.path.isdir("/usr/lib/lv2/dragonfly-room.lv2"):
        missing.append("dragonfly-reverb-lv2")
    if missing:
        if os.geteuid() != 0:
            sys.exit("idle-cpu: needs " + " ".join(missing) + " (run as root to install them)")
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, check=True,
                       stdout=subprocess.DEVNULL)


def cpu_seconds(pid):
    """User and system time of a process and every thread of it, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def share(pid, seconds):
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - before) / (time.monotonic() - start)


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def windows(display, *query):
    r = subprocess.run(["xdotool", "search", "--onlyvisible"] + list(query), capture_output=True, text=True,
                       env=dict(os.environ, DISPLAY=display))
    return r.stdout.split()


def minimise(display, window_ids):
    for w in window_ids:
        subprocess.run(["xdotool", "windowminimize", w], env=dict(os.environ, DISPLAY=display))
    time.sleep(3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=30)
    a = parser.parse_args()
    ensure_tools()

    name = f"selvane-idle-{os.getpid()}"
    display = f":{(os.getpid() % 400) + 500}"
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, DISPLAY=display)
    procs = []
    with tempfile.TemporaryDirectory() as scratch:
        def start(args, **kw):
            p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
            procs.append(p)
            return p

        def ports():
            return subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout.split()

        try:
            start(["jackd", "-n", name, "-r", "-d", "dummy", "-r", "48000", "-p", "256"], env=env)
            if not wait_for(lambda: "system:playback_1" in ports(), 10):
                raise RuntimeError("jackd did not start")
            start(["Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"])
            time.sleep(1)
            start(["twm"], env=env)
            time.sleep(1)

            home = os.path.join(scratch, "home")
            os.makedirs(home)
            selvane = start([app], env=dict(env, HOME=home))
            if not wait_for(lambda: "Selvane:in_1" in ports(), 60):
                raise RuntimeError("the application did not open JACK")
            time.sleep(5)
            shown = share(selvane.pid, a.seconds)
            minimise(display, windows(display, "--pid", str(selvane.pid)))
            hidden = share(selvane.pid, a.seconds)

            peer = start(["jalv.gtk3", peer_uri], env=dict(env, HOME=home))
            if not wait_for(lambda: windows(display, "--pid", str(peer.pid)), 30):
                raise RuntimeError("jalv did not show the peer's window")
            time.sleep(5)
            peer_shown = share(peer.pid, a.seconds)
            minimise(display, windows(display, "--pid", str(peer.pid)))
            peer_hidden = share(peer.pid, a.seconds)
        finally:
            for p in reversed(procs):
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()

    print(f"{'program (period 256, no signal)':<44} {'shown':>7} {'minimised':>10}   (% of one core over {a.seconds} s)")
    print(f"{'Selvane (the application)':<44} {shown:>6.2f}% {hidden:>9.2f}%")
    print(f"{'jalv.gtk3 with ' + peer_uri + ' and its window':<44} {peer_shown:>6.2f}% {peer_hidden:>9.2f}%")


if __name__ == "__main__":
    sys.exit(main())
