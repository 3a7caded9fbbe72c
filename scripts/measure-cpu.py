#!/usr/bin/env python3
"""Measures the application's CPU use while it animates and while it is idle.

Drives the real window the way scripts/measure-memory.py does (its own Xvfb,
session bus and temporary HOME; clicks at the keyed rectangles the window
writes to ZEPO_KEYS_FILE) and reads the process's CPU time from
/proc/PID/stat ten times a second. Each interval counts towards what the
window showed at both of its ends:

    cut       the cut-deck overlay shows (the user's cut, another player's
              cut replayed, or a still deck waiting for a cut)
    deal      deal packets fly (a key with "-fx-deal-")
    effects   another table effect runs (a key with "-fx-": card flight,
              trick sweep, score packet, trump flight)
    banner    a round or match banner shows (while it shows, nothing is
              clicked for --banner seconds)
    play      the rest of a match (bots thinking, the user's turn)

and it measures two idle points over --idle seconds each: the home screen and
a table waiting for the user (no effect, no banner, nothing clicked). The
figures are percent of one core.

    scripts/measure-cpu.py                          # 1280x720, Quelt then Boli
    scripts/measure-cpu.py --size 1920x1080
    scripts/measure-cpu.py --size 1280x720 --size 1920x1080 --tricks 6
    scripts/measure-cpu.py --exe A --exe B          # two builds in the same display
    scripts/measure-cpu.py --json out.json
    scripts/measure-cpu.py --busy 8                 # with 8 `yes > /dev/null` busy the whole time
    scripts/measure-cpu.py --keys-interval 500      # the keys file at most twice a second

The window writes its keys file after every frame that moved a keyed
rectangle (a write and a rename), which weighs on the frames measured while
effects run; --keys-interval MS has it write at most once in MS milliseconds
(and once more after the last change), so the figures are the product's.

Needs Xvfb, xdotool and dbus-daemon.
"""
import argparse
import importlib.util
import json
import os
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("measure_memory", os.path.join(ROOT, "scripts", "measure-memory.py"))
mm = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mm)

TICK = os.sysconf("SC_CLK_TCK")
STATES = ("cut", "deal", "effects", "banner", "play")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def state_of(keys, prefix):
    if any(k == prefix + "banner" or k == prefix + "banner-close" for k in keys):
        return "banner"
    if any(k.startswith("cut-deck-") and k != "cut-deck-close" for k in keys):
        return "cut"
    if any(k.startswith(prefix + "fx-deal-") for k in keys):
        return "deal"
    if any(k.startswith(prefix + "fx-") for k in keys):
        return "effects"
    return "play"


class Sampler(threading.Thread):
    """Adds each tenth of a second's CPU time to the state the window showed."""

    def __init__(self, app, prefix):
        super().__init__(daemon=True)
        self.app, self.prefix = app, prefix
        self.cpu = {s: 0.0 for s in STATES}
        self.wall = {s: 0.0 for s in STATES}
        self.seen = {s: 0 for s in STATES}
        self.done = threading.Event()
        self.current = "play"

    def run(self):
        last_t, last_cpu, last_state = time.time(), cpu_seconds(self.app.proc.pid), "play"
        while not self.done.is_set():
            time.sleep(0.1)
            if self.app.proc.poll() is not None:
                return
            state = state_of(self.app.keys(), self.prefix)
            now, cpu = time.time(), cpu_seconds(self.app.proc.pid)
            if state == last_state:
                self.cpu[state] += cpu - last_cpu
                self.wall[state] += now - last_t
            if state != last_state:
                self.seen[state] += 1
            self.current = state
            last_t, last_cpu, last_state = now, cpu, state

    def percent(self, state):
        return 100.0 * self.cpu[state] / self.wall[state] if self.wall[state] > 0.5 else None


def idle_percent(app, seconds):
    pid = app.proc.pid
    t0, c0 = time.time(), cpu_seconds(pid)
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - c0) / (time.time() - t0)


class Driver(mm.Zepo):
    """The memory script's driver, leaving banners up and measuring a waiting table."""

    banner_seconds = 5.0

    def answer_prompts(self, keys):
        for close in ("quelt-banner-close", "boli-banner-close"):
            if close in keys:
                # Let the banner show (it may close itself) before closing it.
                deadline = time.time() + self.banner_seconds
                while time.time() < deadline and close in self.keys():
                    time.sleep(0.1)
                keys = self.keys()
                if close in keys:
                    self.click(keys[close])
                    time.sleep(0.3)
                return True
        return super().answer_prompts(keys)

    def waiting_table(self, game, seconds, tries=20):
        """CPU over `seconds` while the table waits for the user: nothing moves, nothing is clicked."""
        prefix = game + "-"
        for _ in range(tries):
            keys = self.keys()
            if self.answer_prompts(keys):
                continue
            if state_of(keys, prefix) != "play" or not any(k.startswith("hand-face-") for k in keys):
                time.sleep(0.2)
                continue
            time.sleep(1.5)  # the last effects settle; bots move now if it is theirs
            if state_of(self.keys(), prefix) != "play":
                continue
            before = json.dumps(self.keys(), sort_keys=True)
            figure = idle_percent(self, seconds)
            if json.dumps(self.keys(), sort_keys=True) == before:
                return figure  # nothing moved: the table waited for the user
            time.sleep(0.5)
        return None


def measure(session, args, exe, run):
    app = Driver(session, args, exe, run)
    app.banner_seconds = args.banner
    rows = {}
    try:
        app.first_home()
        time.sleep(args.settle)
        rows["idle home"] = idle_percent(app, args.idle)
        print("  idle home %.1f %%" % rows["idle home"], file=sys.stderr, flush=True)
        for game in [g for g in args.games.split(",") if g]:
            sampler = Sampler(app, game + "-")
            sampler.start()
            try:
                app.play(game, args.tricks)
                # Play on until banners have shown for --banner-time seconds.
                deadline = time.time() + args.timeout
                while sampler.wall["banner"] < args.banner_time and time.time() < deadline:
                    app_step(app, game)
            finally:
                sampler.done.set()
                sampler.join()
            for s in STATES:
                rows["%s %s" % (game, s)] = sampler.percent(s)
                rows["%s %s seconds" % (game, s)] = sampler.wall[s]
            rows["%s waiting table" % game] = app.waiting_table(game, args.idle)
            print("  %s: cut %s, deal %s, effects %s, banner %s, play %s (over %s s), waiting table %s" % (
                game, *(fmt(rows["%s %s" % (game, s)]) for s in STATES),
                "/".join("%.0f" % sampler.wall[s] for s in STATES), fmt(rows["%s waiting table" % game])),
                file=sys.stderr, flush=True)
            app.quit_match()
    finally:
        app.close()
    return rows


def app_step(app, game):
    """One turn of the match driver's loop: answer a prompt or tap a card."""
    keys = app.keys()
    if app.answer_prompts(keys):
        return
    faces = sorted((r["left"], k) for k, r in keys.items() if k.startswith("hand-face-") and k != "hand-face-drag-tip")
    if faces:
        app.tap_card(keys, faces)
    time.sleep(0.3)


def fmt(v):
    return "-" if v is None else "%.1f %%" % v


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", action="append", help="the launcher to measure (default: this tree's build)")
    ap.add_argument("--size", action="append", help="window size WxH (default 1280x720); more than once for several")
    ap.add_argument("--games", default="quelt,boli", help="the matches to play, in order")
    ap.add_argument("--tricks", type=int, default=4, help="tricks taken before waiting for a round banner")
    ap.add_argument("--idle", type=float, default=10.0, help="seconds each idle point is measured")
    ap.add_argument("--settle", type=float, default=3.0, help="seconds the home screen settles first")
    ap.add_argument("--banner", type=float, default=5.0, help="seconds a banner is left up before Close")
    ap.add_argument("--banner-time", type=float, default=3.0, help="seconds of banners to measure in each game")
    ap.add_argument("--timeout", type=float, default=300, help="seconds a match may take")
    ap.add_argument("--json", help="also write the figures to this file")
    ap.add_argument("--keys-interval", type=int, default=0, metavar="MS",
                    help="the window writes its keys file at most once in MS milliseconds (default: every frame)")
    ap.add_argument("--busy", type=int, default=0, metavar="N",
                    help="keep N `yes > /dev/null` running while measuring (every core busy)")
    args = ap.parse_args()
    # The memory driver's options this script keeps fixed.
    args.onboarding, args.pref = False, []

    busy = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL) for _ in range(args.busy)]
    try:
        results = run_all(args)
    finally:
        for proc in busy:
            mm.stop(proc)
    print_results(args, results)


def run_all(args):
    results = []
    for size in args.size or ["1280x720"]:
        mm.WIDTH, mm.HEIGHT = (int(x) for x in size.split("x"))
        session = mm.Session()
        try:
            session.prime_display()
            for run, exe in enumerate(args.exe or [mm.DEFAULT_EXE]):
                print("%s %s" % (size, exe), file=sys.stderr, flush=True)
                results.append({"size": size, "exe": exe, "figures": measure(session, args, exe, run)})
        finally:
            session.close()
    return results


def print_results(args, results):
    if args.busy:
        print("(with %d busy processes)" % args.busy)
    if args.keys_interval:
        print("(keys file at most once in %d ms)" % args.keys_interval)
    print("%-10s %-8s %9s %9s %9s %9s %9s %9s %9s" % ("size", "game", *STATES, "waiting", "home"))
    for r in results:
        f = r["figures"]
        for game in [g for g in args.games.split(",") if g]:
            print("%-10s %-8s %9s %9s %9s %9s %9s %9s %9s" % (
                r["size"], game, *(fmt(f.get("%s %s" % (game, s))) for s in STATES),
                fmt(f.get("%s waiting table" % game)), fmt(f.get("idle home"))))
        if len(args.exe or []) > 1:
            print("  (%s)" % r["exe"])
    if args.json:
        with open(args.json, "w") as fp:
            json.dump(results, fp, indent=2)


if __name__ == "__main__":
    main()
