#!/usr/bin/env python3
"""Measures the application's resident memory at the points a user passes.

Starts its own Xvfb (1280x720) and session bus, a temporary HOME with its XDG
folders, and build/release/launcher/zepo in it. It drives the window by
clicking at the keyed rectangles the window writes to ZEPO_KEYS_FILE: the home
screen, an offline Quelt match a few tricks in, back home, an offline Boli
match a few tricks in, back home. At each point, after the screen has settled,
it reads VmRSS, RssAnon, RssFile and RssShmem from /proc/PID/status. Then it
starts the Debian card game `sol` in the same display and reads its idle
VmRSS, and prints a table with each figure as a ratio of that one.

    scripts/measure-memory.py                 # the tutorial marked done: home shows the games
    scripts/measure-memory.py --onboarding    # a fresh home: Start, the avatar picker, skip the tutorial
    scripts/measure-memory.py --tricks 5 --settle 6
    scripts/measure-memory.py --json out.json # the figures also as JSON
    scripts/measure-memory.py --smaps         # each point's largest mappings too
    scripts/measure-memory.py --shots DIR     # a picture of the window at each point
    scripts/measure-memory.py --exe A --exe B # two builds, one after the other, in the same display
    scripts/measure-memory.py --audio         # with an audio output: a private sound server for the run

The table's last column counts the GStreamer plugins loaded in the window: the
application first asks its probe program (zepo-audio-probe) whether an audio
output exists, and where none does (as under this script's Xvfb, with no sound
server) it makes no sound players and loads none. With --audio the script
starts a private PulseAudio daemon (a null sink, no system configuration,
sockets under the temporary HOME) and points every program at it, the
reference included, so the figures are those of a desktop with a sound server.

Needs Xvfb, xdotool and dbus-daemon; `sol` (aisleriot) for the reference;
pulseaudio for --audio.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 1280, 720
FIELDS = ("VmRSS", "RssAnon", "RssFile", "RssShmem")
MIB = 1024.0
DEFAULT_EXE = os.path.join(ROOT, "build", "release", "launcher", "zepo")


def start_xvfb():
    out = tempfile.NamedTemporaryFile(delete=False)
    proc = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT), "-noreset",
                             "-nolisten", "tcp"], stdout=out, stderr=subprocess.DEVNULL)
    for _ in range(100):
        time.sleep(0.1)
        text = open(out.name).read().strip()
        if text:
            os.unlink(out.name)
            return proc, ":" + text
    proc.kill()
    raise SystemExit("Xvfb did not start")


def start_bus(env):
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = proc.stdout.readline().strip()
    if not address:
        proc.kill()
        raise SystemExit("dbus-daemon did not start")
    return proc, address


def start_sound_server(env, home):
    """A private PulseAudio daemon with a null sink; returns it and the env that points at it."""
    pulse = shutil.which("pulseaudio")
    if not pulse:
        raise SystemExit("--audio needs pulseaudio")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(env, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=os.path.join(runtime, "pulse"),
               PULSE_STATE_PATH=os.path.join(home, "pulse-state"), PULSE_CONFIG_PATH=os.path.join(home, "pulse-config"))
    env.pop("PULSE_SERVER", None)
    socket = os.path.join(runtime, "pulse", "native")
    # As root the daemon refuses to run unless told it is meant (--system is
    # not wanted: that one is shared); a private one is fine for measuring.
    extra = ["--system=false"]
    proc = subprocess.Popen([pulse, "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=false",
                             "--disallow-exit", "--log-target=stderr", *extra,
                             "--load=module-null-sink",
                             "--load=module-native-protocol-unix auth-anonymous=1 socket=%s" % socket],
                            env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(home, "pulse.log"), "w"))
    deadline = time.time() + 20
    while not os.path.exists(socket):
        if proc.poll() is not None or time.time() > deadline:
            stop(proc)
            raise SystemExit("pulseaudio did not start; see %s" % os.path.join(home, "pulse.log"))
        time.sleep(0.1)
    env["PULSE_SERVER"] = "unix:" + socket
    return proc, env


def stop(proc, grace=5):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def status_kib(pid):
    """The resident figures of a process in KiB, from /proc/PID/status."""
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in FIELDS:
                figures[name] = int(value.split()[0])
    return figures


def gstreamer_plugins(pid):
    """How many GStreamer plugins (and audio outputs' modules) the process has loaded."""
    names = set()
    try:
        with open("/proc/%d/maps" % pid) as f:
            for line in f:
                path = line.split()[-1]
                if "/gstreamer-1.0/" in path:
                    names.add(path)
    except OSError:
        pass
    return len(names)


def largest_mappings(pid, count=12):
    """The mappings with the most resident memory, from /proc/PID/smaps."""
    rows, current = [], None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if parts and "-" in parts[0] and not parts[0].endswith(":"):
                current = [parts[5] if len(parts) > 5 else "[anon]", 0, parts[0]]
                rows.append(current)
            elif parts and parts[0] == "Rss:" and current is not None:
                current[1] = int(parts[1])
    merged = {}
    for name, rss, _ in rows:
        merged[name] = merged.get(name, 0) + rss
    return sorted(merged.items(), key=lambda kv: -kv[1])[:count]


class Session:
    """The display, the bus and the temporary home every program runs in."""

    def __init__(self, audio=False):
        self.xvfb, display = start_xvfb()
        self.home = tempfile.mkdtemp(prefix="zepo-memory-home-")
        env = dict(os.environ, DISPLAY=display, HOME=self.home, NO_AT_BRIDGE="1", GDK_BACKEND="x11",
                   GSETTINGS_BACKEND="memory")
        env.pop("WAYLAND_DISPLAY", None)
        for sub in ("config", "data", "cache", "state", "bin"):
            os.makedirs(os.path.join(self.home, sub))
            if sub != "bin":
                env["XDG_%s_HOME" % sub.upper()] = os.path.join(self.home, sub)
        # The desktop registration's commands and the browser do nothing here.
        for tool in ("update-desktop-database", "xdg-mime", "xdg-open"):
            path = os.path.join(self.home, "bin", tool)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(path, 0o755)
        env["PATH"] = os.path.join(self.home, "bin") + ":" + env.get("PATH", "")
        self.bus, env["DBUS_SESSION_BUS_ADDRESS"] = start_bus(env)
        self.sound = None
        if audio:
            self.sound, env = start_sound_server(env, self.home)
        self.env = env

    def prime_display(self):
        """Runs a GTK program once, so that no measured one pays alone for GTK's GL set-up.

        The first GTK program on a display probes GL (loading the GL driver and
        its compiler, some 40 MiB resident) and leaves its findings on the
        root window; the programs after it read them and load no GL.
        """
        home = os.path.join(self.home, "primer")
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CACHE_HOME=home + "/cache", XDG_STATE_HOME=home + "/state")
        proc = subprocess.Popen([DEFAULT_EXE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 30
            while time.time() < deadline and not self.xdo("search", "--pid", str(proc.pid)):
                time.sleep(0.2)
            time.sleep(1)
        finally:
            stop(proc)

    def close(self):
        stop(self.sound)
        stop(self.bus)
        stop(self.xvfb)
        shutil.rmtree(self.home, ignore_errors=True)

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.strip()


class Zepo:
    """Drives the launcher through its keyed rectangles."""

    def __init__(self, session, args, exe, run):
        self.s = session
        self.args = args
        # Each run has a fresh home of its own inside the session's.
        home = os.path.join(session.home, "run-%d" % run)
        env = dict(session.env, HOME=home)
        for sub in ("config", "data", "cache", "state"):
            os.makedirs(os.path.join(home, sub))
            env["XDG_%s_HOME" % sub.upper()] = os.path.join(home, sub)
        self.keys_file = os.path.join(home, "keys.json")
        if not args.onboarding:
            prefs = os.path.join(home, "data", "zepo", "preferences.json")
            os.makedirs(os.path.dirname(prefs), exist_ok=True)
            stored = {"quelt:tutorialCompleted": "1"}
            for pref in args.pref:
                key, _, value = pref.partition("=")
                try:
                    stored[key] = json.loads(value)  # true, 2, ...
                except ValueError:
                    stored[key] = value
            with open(prefs, "w") as f:
                json.dump(stored, f)
        env["ZEPO_KEYS_FILE"] = self.keys_file
        interval = getattr(args, "keys_interval", 0)
        if interval:
            # The keys file at most once in this many milliseconds (and once
            # after the last change): the script weighs on the frames less.
            env["ZEPO_KEYS_FILE_INTERVAL_MS"] = str(int(interval))
        self.log_path = os.path.join(home, "zepo.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        self.window = None
        self.next_card = 0

    def close(self):
        stop(self.proc)
        self.log.close()

    # --- reading the window -------------------------------------------------
    def keys(self):
        try:
            with open(self.keys_file) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def wait_for(self, pred, timeout, what):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise SystemExit("zepo exited while waiting for %s; its log: %s" % (what, self.log_path))
            keys = self.keys()
            if pred(keys):
                return keys
            time.sleep(0.1)
        raise TimeoutError("timed out waiting for %s; keys: %s" % (what, sorted(self.keys())[:40]))

    def click(self, rect, fx=0.5, fy=0.5):
        x = int(rect["left"] + rect["width"] * fx)
        y = int(rect["top"] + rect["height"] * fy)
        self.s.xdo("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def click_key(self, name, timeout=20):
        keys = self.wait_for(lambda k: name in k, timeout, name)
        self.click(keys[name])

    # --- the points -------------------------------------------------------------
    def open_window(self):
        deadline = time.time() + 30
        while not self.window and time.time() < deadline:
            time.sleep(0.2)
            self.window = self.s.xdo("search", "--name", "^Zepo$").split("\n")[0] or None
        if not self.window:
            raise SystemExit("no window")
        self.s.xdo("windowsize", self.window, str(WIDTH), str(HEIGHT))
        self.s.xdo("windowmove", self.window, "0", "0")

    def first_home(self):
        self.open_window()
        name = "home-start" if self.args.onboarding else "home-quick-quelt"
        self.wait_for(lambda k: name in k, 30, "the home screen")

    def onboard(self):
        self.click_key("home-start")
        self.click_key("picker-confirm")
        self.click_key("tutorial-skip")
        self.wait_for(lambda k: "home-quick-quelt" in k, 20, "the games on the home screen")

    def play(self, game, tricks):
        """Starts a quick match of `game` and plays until `tricks` tricks were taken."""
        prefix = game + "-"
        for _ in range(5):  # a press while the home screen still moves in may be lost
            self.click_key("home-quick-" + game)
            try:
                self.wait_for(lambda k: prefix + "root" in k, 4, "the %s table" % game)
                break
            except TimeoutError:
                continue
        else:
            raise SystemExit("the %s table did not open" % game)
        sweeps, sweeping = 0, False
        last_hand = 0
        deadline = time.time() + self.args.timeout
        while sweeps < tricks:
            if time.time() > deadline:
                raise SystemExit("the %s match did not reach %d tricks (%d)" % (game, tricks, sweeps))
            if self.proc.poll() is not None:
                raise SystemExit("zepo exited mid-match; its log: %s" % self.log_path)
            keys = self.keys()
            swept = any(k.startswith(prefix + "fx-sweep-") for k in keys)
            if swept and not sweeping:
                sweeps += 1
            sweeping = swept
            if self.answer_prompts(keys):
                continue
            faces = sorted((r["left"], k) for k, r in keys.items()
                           if k.startswith("hand-face-") and k != "hand-face-drag-tip")
            if faces and time.time() - last_hand > 0.3:
                last_hand = time.time()
                self.tap_card(keys, faces)
            time.sleep(0.05)

    def answer_prompts(self, keys):
        """Cuts, trump calls, bids and banners; true when one was answered."""
        deck = [k for k in keys if k.startswith("cut-deck-") and not k.endswith("-flight") and k != "cut-deck-close"]
        if deck and "cut-deck-close" not in keys:
            time.sleep(0.6)
            self.click(keys[deck[0]], 0.5, 0.1)  # a press on the top face skips the cut
            time.sleep(0.4)
            return True
        suits = sorted(k for k in keys if k.startswith("suit-select-") and k.endswith("-hearts"))
        if suits:
            time.sleep(0.5)
            self.click(keys[suits[0]])
            time.sleep(0.5)
            return True
        passes = sorted(k for k in keys if k.startswith("bid-panel-") and k.endswith("-pass"))
        bids = sorted(k for k in keys if k.startswith("bid-panel-") and k.endswith("-bid"))
        if passes or bids:
            time.sleep(0.5)
            self.click(keys[(passes or bids)[0]])
            time.sleep(0.5)
            return True
        for close in ("quelt-banner-close", "boli-banner-close"):
            if close in keys:
                time.sleep(0.6)
                self.click(keys[close])
                time.sleep(0.3)
                return True
        return False

    def tap_card(self, keys, faces):
        # One card a turn of the loop, from the right; an illegal one does
        # nothing, and the next turn tries the next card.
        lefts = [l for l, _ in faces]
        i = len(faces) - 1 - (self.next_card % len(faces))
        self.next_card += 1
        r = keys[faces[i][1]]
        visible = r["width"] if i == len(faces) - 1 else min(r["width"], lefts[i + 1] - lefts[i])
        fx = (visible * 0.5) / r["width"]
        self.click(r, fx, 0.6)
        time.sleep(0.05)
        self.click(r, fx, 0.6)

    def quit_match(self):
        self.click_key("options-button")
        self.click_key("options-quit")
        self.wait_for(lambda k: "home-quick-quelt" in k and not any(x.endswith("-root") and x.split("-")[0] in
                                                                      ("quelt", "boli") for x in k),
                      20, "the home screen after the match")


def settle_and_read(pid, seconds, smaps):
    time.sleep(seconds)
    figures = status_kib(pid)
    figures["gst_plugins"] = gstreamer_plugins(pid)
    if smaps:
        figures["smaps"] = largest_mappings(pid)
    return figures


def reference_idle(session, settle):
    sol = shutil.which("sol") or ("/usr/games/sol" if os.path.exists("/usr/games/sol") else None)
    if not sol:
        return None
    proc = subprocess.Popen([sol], env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 30
        while time.time() < deadline and not session.xdo("search", "--pid", str(proc.pid)):
            time.sleep(0.2)
        return settle_and_read(proc.pid, max(settle, 5), False)
    finally:
        stop(proc)


def mib(kib):
    return kib / MIB


def print_table(points, reference):
    ref = reference["VmRSS"] if reference else None
    head = "%-34s %9s %9s %9s %9s %8s %5s" % ("point", "VmRSS", "RssAnon", "RssFile", "RssShmem", "x sol", "plug")
    print(head)
    print("-" * len(head))
    rows = list(points)
    if reference:
        rows.append(("sol (aisleriot), idle", reference))
    for name, fig in rows:
        ratio = "%.2fx" % (fig["VmRSS"] / ref) if ref else "-"
        gst = str(fig["gst_plugins"]) if "gst_plugins" in fig else "-"
        print("%-34s %8.1fM %8.1fM %8.1fM %8.1fM %8s %5s" % (name, mib(fig["VmRSS"]), mib(fig.get("RssAnon", 0)),
                                                             mib(fig.get("RssFile", 0)), mib(fig.get("RssShmem", 0)),
                                                             ratio, gst))
    for name, fig in rows:
        if "smaps" in fig:
            print("\n%s: largest mappings" % name)
            for mapping, kib in fig["smaps"]:
                print("  %8.1fM  %s" % (mib(kib), mapping))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", action="append", help="the launcher to measure (default: this tree's build); "
                    "given more than once, each in turn in the same display, against the same reference")
    ap.add_argument("--onboarding", action="store_true", help="start from a fresh home and go through onboarding")
    ap.add_argument("--tricks", type=int, default=3, help="tricks taken in each match before measuring")
    ap.add_argument("--settle", type=float, default=5.0, help="seconds a point settles before it is read")
    ap.add_argument("--games", default="quelt,boli", help="the matches to play, in order")
    ap.add_argument("--timeout", type=float, default=240, help="seconds a match may take to reach its tricks")
    ap.add_argument("--pref", action="append", default=[], metavar="KEY=VALUE",
                    help="a stored preference for the run (with the tutorial marked done)")
    ap.add_argument("--json", help="also write the figures to this file")
    ap.add_argument("--keys-interval", type=int, default=0, metavar="MS",
                    help="the window writes its keys file at most once in MS milliseconds (default: every frame)")
    ap.add_argument("--smaps", action="store_true", help="list each point's largest mappings")
    ap.add_argument("--shots", help="write a picture of the window at each point into this folder (ImageMagick)")
    ap.add_argument("--no-reference", action="store_true", help="skip the sol reference")
    ap.add_argument("--audio", action="store_true",
                    help="run a private PulseAudio daemon (null sink) so that an audio output exists")
    ap.add_argument("--hold", action="store_true", help="wait for Enter before closing (to inspect the process)")
    args = ap.parse_args()

    exes = args.exe or [DEFAULT_EXE]
    session = Session(audio=args.audio)
    session.prime_display()
    runs = []
    reference = None
    try:
        for run, exe in enumerate(exes):
            points = []
            runs.append((exe, points))
            app = Zepo(session, args, exe, run)
            try:
                def point(name):
                    points.append((name, settle_and_read(app.proc.pid, args.settle, args.smaps)))
                    print("%-34s %8.1f MiB  (%s)" % (name, mib(points[-1][1]["VmRSS"]), exe), file=sys.stderr,
                          flush=True)
                    if args.shots:
                        folder = os.path.join(args.shots, "run-%d" % run) if len(exes) > 1 else args.shots
                        os.makedirs(folder, exist_ok=True)
                        picture = os.path.join(folder, "".join(c if c.isalnum() else "-" for c in name) + ".png")
                        subprocess.run(["import", "-window", "root", picture], env=session.env, check=False)

                app.first_home()
                point("home, first")
                if args.onboarding:
                    app.onboard()
                    point("home, after onboarding")
                for game in [g for g in args.games.split(",") if g]:
                    app.play(game, args.tricks)
                    point("%s, mid-match (%d tricks)" % (game, args.tricks))
                    app.quit_match()
                    point("home, after the %s match" % game)
                if args.hold:
                    input("zepo is pid %d; Enter to finish " % app.proc.pid)
            finally:
                app.close()
        if not args.no_reference:
            reference = reference_idle(session, args.settle)
    finally:
        session.close()
    for exe, points in runs:
        print("\n" + exe)
        print_table(points, reference)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"runs": [{"exe": exe, "points": [{"name": n, **{k: v for k, v in fig.items() if k != "smaps"}}
                                                        for n, fig in points]} for exe, points in runs],
                       "reference": reference}, f, indent=2)


if __name__ == "__main__":
    main()
