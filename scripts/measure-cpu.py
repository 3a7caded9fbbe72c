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

A cut lasts two or three seconds, so one cut makes a noisy figure (and the
first one of a match also carries the table's slide in). Each match is
played on until --rounds cuts have shown (one opens each round); the cut
column is their time together, and each cut's own figure is listed under the
table (the first marked: it follows the table's page slide).

With --pulse LEAD it also measures a Boli table waiting for the user while
the user's team leads by LEAD points (of 50), so that its score bar pulses:
a match is played a trick in and left, its saved draft given that lead, and
continued from the home screen.

With --sweep kot (or gkot) it also measures a Quelt round won by a sweep:
a match is played a trick in and left, its saved draft set six tricks to
none with the user to lead the top trump, and continued; the figures are
the emblem's slam (its fall onto the table, the banner's first half
second, read every 20 ms from before the banner shows), the banner's burst
(its first 0.8 s after the emblem lands, and all of its flight) and then
its emblem's pulse alone. A burst is short
and its figure moves by several points from one to the next while every
core is busy, so --sweep-runs N measures N of them and gives the median of
each figure, with every run's.

With --online it also measures a private online table waiting for players,
against the loopback game server (tools/zepo_fakeserver) with two windows
signed in through the account fake (tools/zepo_signed_in, next to the
launcher or in ../tools), side by side on a display twice as wide: alice
creates the table and waits alone ("online host"), then bob joins it by its
invite code and both wait for the other seats ("online host+guest" and
"online guest", each window's own figure over the same seconds). Then the
host starts the match (computers in the empty seats) and nothing is clicked:
each human's turn waits out its clock, and "online table host" and "online
table guest" are each window's figure over --idle seconds of the table
waiting for a player (slices with no effect, cut or banner in either window).

    scripts/measure-cpu.py                          # 1280x720, Quelt then Boli
    scripts/measure-cpu.py --size 1920x1080
    scripts/measure-cpu.py --size 1280x720 --size 1920x1080 --tricks 6
    scripts/measure-cpu.py --exe A --exe B          # two builds in the same display
    scripts/measure-cpu.py --json out.json
    scripts/measure-cpu.py --games quelt --rounds 6 # six cuts of a Quelt match, each one's figure
    scripts/measure-cpu.py --busy 8                 # with 8 `yes > /dev/null` busy the whole time
    scripts/measure-cpu.py --keys-interval 500      # the keys file at most twice a second
    scripts/measure-cpu.py --games '' --sweep gkot  # a sweep's banner: its slam, its burst and its emblem's pulse
    scripts/measure-cpu.py --games '' --sweep gkot --sweep-runs 5  # five of them, and their medians
    scripts/measure-cpu.py --games '' --online      # the idle home and the online waiting table only

The window writes its keys file after every frame that moved a keyed
rectangle (a write and a rename), which weighs on the frames measured while
effects run; --keys-interval MS has it write rectangles that only moved at
most once in MS milliseconds (and once more after the last change), so the
figures are the product's, while a key that comes or goes (a page, a banner,
an effect) is still written after its frame.

Needs Xvfb, xdotool and dbus-daemon.
"""
import argparse
import importlib.util
import json
import os
import re
import statistics
import subprocess
import sys
import threading

sys.dont_write_bytecode = True  # importing measure-memory.py leaves no cache in the tree
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("measure_memory", os.path.join(ROOT, "scripts", "measure-memory.py"))
mm = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mm)

TICK = os.sysconf("SC_CLK_TCK")
STATES = ("cut", "deal", "effects", "banner", "play")


def cpu_seconds(pid):
    """The process's time on a CPU: to the nanosecond from the scheduler's
    own count for each of its threads, or in clock ticks where the kernel
    keeps no such count (a short window then reads coarsely)."""
    try:
        total = 0
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        pass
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
        self.cuts = []  # [cpu seconds, wall seconds] of each cut shown, in order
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
                if state == "cut":
                    self.cuts[-1][0] += cpu - last_cpu
                    self.cuts[-1][1] += now - last_t
            if state != last_state:
                self.seen[state] += 1
                if state == "cut":
                    self.cuts.append([0.0, 0.0])
            self.current = state
            last_t, last_cpu, last_state = now, cpu, state

    def percent(self, state):
        return 100.0 * self.cpu[state] / self.wall[state] if self.wall[state] > 0.5 else None

    def cut_percents(self):
        """Each cut's own figure (percent of a core over the seconds it showed), or None for a cut too short."""
        return [100.0 * c / w if w > 0.5 else None for c, w in self.cuts]


def idle_percent(app, seconds):
    pid = app.proc.pid
    t0, c0 = time.time(), cpu_seconds(pid)
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - c0) / (time.time() - t0)


class Driver(mm.Zepo):
    """The memory script's driver, leaving banners up and measuring a waiting table."""

    banner_seconds = 5.0
    shots = None  # a folder for a picture of each banner, when given
    banners_shot = 0

    def answer_prompts(self, keys):
        for close in ("quelt-banner-close", "boli-banner-close"):
            if close in keys:
                # Let the banner show (it may close itself) before closing it.
                deadline = time.time() + self.banner_seconds
                shot_at = time.time() + min(1.5, self.banner_seconds / 2)
                while time.time() < deadline and close in self.keys():
                    if self.shots and shot_at and time.time() >= shot_at:
                        shot_at = None
                        Driver.banners_shot += 1  # numbered across every window of the run
                        subprocess.run(["import", "-window", "root",
                                        os.path.join(self.shots, "banner-%d.png" % Driver.banners_shot)],
                                       env=self.s.env, check=False)
                    time.sleep(0.1)
                keys = self.keys()
                if close in keys:
                    self.click(keys[close])
                    time.sleep(0.3)
                return True
        return super().answer_prompts(keys)

    def waiting_table(self, game, seconds, timeout=90):
        """CPU over `seconds` while the table waits for the user: nothing moves, nothing is clicked.

        Looked for over `timeout` seconds: a new round's cut, deal and bidding
        (its speech bubbles) may come first."""
        prefix = game + "-"
        deadline = time.time() + timeout
        while time.time() < deadline:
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
    app.shots = args.shots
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
                # Play on until banners have shown for --banner-time seconds
                # and --rounds cuts have shown (the last one over).
                deadline = time.time() + args.timeout * max(1, args.rounds)
                while ((sampler.wall["banner"] < args.banner_time or len(sampler.cuts) < args.rounds
                        or sampler.current == "cut") and time.time() < deadline):
                    app_step(app, game)
            finally:
                sampler.done.set()
                sampler.join()
            for s in STATES:
                rows["%s %s" % (game, s)] = sampler.percent(s)
                rows["%s %s seconds" % (game, s)] = sampler.wall[s]
            rows["%s cuts" % game] = sampler.cut_percents()
            rows["%s cuts seconds" % game] = [w for _, w in sampler.cuts]
            rows["%s waiting table" % game] = app.waiting_table(game, args.idle)
            print("  %s: cut %s, deal %s, effects %s, banner %s, play %s (over %s s), waiting table %s" % (
                game, *(fmt(rows["%s %s" % (game, s)]) for s in STATES),
                "/".join("%.0f" % sampler.wall[s] for s in STATES), fmt(rows["%s waiting table" % game])),
                file=sys.stderr, flush=True)
            print("  %s cuts: %s" % (game, fmt_cuts(rows["%s cuts" % game], rows["%s cuts seconds" % game])),
                  file=sys.stderr, flush=True)
            app.quit_match()
    finally:
        app.close()
    if args.pulse:
        rows["boli pulsing waiting table"] = pulsing_table(session, args, exe, run)
        print("  boli waiting table, lead %d: %s" % (args.pulse, fmt(rows["boli pulsing waiting table"])),
              file=sys.stderr, flush=True)
    if args.sweep:
        runs = []
        for repeat in range(args.sweep_runs):
            runs.append(sweep_banner(session, args, exe, run, repeat))
            print("  %s banner: slam %s, burst %s (all its flight %s), emblem pulse %s" % (
                args.sweep, *(fmt(v) for v in runs[-1])), file=sys.stderr, flush=True)
        for i, row in enumerate(SWEEP_ROWS):
            rows[row] = statistics.median(r[i] for r in runs)
            rows[row + "s"] = [r[i] for r in runs]
    return rows


# --- a Boli table whose lead pulses -------------------------------------------------

class Relaunched(Driver):
    """The same home as `app` (its stored preferences kept), the launcher started again."""

    def __init__(self, app, exe):
        self.s, self.args = app.s, app.args
        home = os.path.dirname(app.keys_file)
        env = dict(app.s.env, HOME=home, ZEPO_KEYS_FILE=app.keys_file)
        for sub in ("config", "data", "cache", "state"):
            env["XDG_%s_HOME" % sub.upper()] = os.path.join(home, sub)
        if getattr(app.args, "keys_interval", 0):
            env["ZEPO_KEYS_FILE_INTERVAL_MS"] = str(int(app.args.keys_interval))
        self.keys_file = app.keys_file
        if os.path.exists(self.keys_file):
            os.unlink(self.keys_file)
        self.log_path = app.log_path
        self.log = open(self.log_path, "a")
        self.proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        self.window = None
        self.next_card = 0
        self.banner_seconds = app.banner_seconds


def changed_draft(session, args, exe, run, game, change):
    """A match of `game` played a trick in and left, its saved draft changed
    by `change` while the application is closed, and continued from the home
    screen: the relaunched application, on its table."""
    app = Driver(session, args, exe, run)
    app.banner_seconds = args.banner
    try:
        app.first_home()
        app.play(game, 1)
        app.quit_match()
        time.sleep(1)
    finally:
        app.close()
    prefs = os.path.join(os.path.dirname(app.keys_file), "data", "zepo", "preferences.json")
    with open(prefs) as f:
        stored = json.load(f)
    # Both games keep their offline draft under this one key.
    draft = json.loads(stored["quelt:offlineMatchDraft"])
    change(draft)
    stored["quelt:offlineMatchDraft"] = json.dumps(draft)
    with open(prefs, "w") as f:
        json.dump(stored, f)
    again = Relaunched(app, exe)
    try:
        again.first_home()
        again.click_key("home-continue")
        for attempt in range(40):
            keys = again.keys()
            if game + "-root" in keys:
                break
            if "recent-offline" in keys:
                again.click(keys["recent-offline"])
            elif "home-continue" in keys and attempt % 4 == 3:
                again.click(keys["home-continue"])  # a press while the home still moves in may be lost
            time.sleep(0.5)
        again.wait_for(lambda k: game + "-root" in k, 20, "the continued %s table" % game)
    except BaseException:
        again.close()
        raise
    return again


def pulsing_table(session, args, exe, run):
    """A Boli table waiting for the user while the user's team leads by --pulse points (its bar pulses).

    A match is played a trick in and left (the application keeps it as its
    offline draft); the draft's lead is set while the application is closed,
    and the match is continued from the home screen.
    """
    def lead(draft):
        draft["match"]["lead"] = args.pulse
        draft["match"]["leadingTeam"] = draft["mySeat"] % 2

    again = changed_draft(session, args, exe, 100 + run, "boli", lead)
    try:
        figure = again.waiting_table("boli", args.idle)
        if args.hold:
            print("  pulse: holding the window %g s (pid %d)" % (args.hold, again.proc.pid), file=sys.stderr, flush=True)
            time.sleep(args.hold)
        if args.shots:
            subprocess.run(["import", "-window", "root", os.path.join(args.shots, "pulse-%d.png" % run)],
                           env=session.env, check=False)
        return figure
    finally:
        again.close()


# --- a round won by a sweep -----------------------------------------------------------

SWEEP_ROWS = ("sweep slam", "sweep burst", "sweep whole burst", "sweep pulse")


def sweep_banner(session, args, exe, run, repeat=0):
    """CPU while a sweep's banner shows: its emblem's slam, its burst's
    first 0.8 s after the emblem lands, all of the burst's flight, then its
    emblem's pulse.

    A Quelt match is played a trick in and left; its saved draft is changed so
    that the user's team holds six tricks to none, the user leads the next
    trick and holds the highest trump (the cards of the trick under way go
    back to their hands, and the top trump is swapped into the user's hand),
    and the hakem is the user's partner (a kot) or the next seat (a g-kot). The match is continued,
    the user leads that trump and the seventh trick ends the round in a sweep.
    The banner is seen within a poll of the keys file after it shows (a key
    that comes is written after its frame, whatever --keys-interval), so
    from its first sight 0.6 to 1.4 s is within the burst (its first 2.4 s),
    just after the emblem lands, 0.6 to 2.2 s all of its flight after the
    landing, and 2.5 to 3.3 s within the emblem's pulse alone (the banner
    goes about 4.2 s after it shows).
    """
    card = []

    def sweep(draft):
        r, me = draft["match"]["round"], draft["mySeat"]
        hands = json.loads(r["hands"]) if isinstance(r["hands"], str) else r["hands"]
        for p in r["currentTrick"]["plays"]:
            hands[p["seat"]].append(p["card"])
        r["currentTrick"] = {"leadSeat": me, "plays": []}
        r["turnSeat"] = me
        trump = r["trumpSuit"]
        rank, seat, i = max((c["rank"], s, i) for s, h in enumerate(hands) for i, c in enumerate(h)
                            if c["suit"] == trump)
        if seat != me:
            j = next(k for k, c in enumerate(hands[me]) if c["suit"] != trump)
            hands[me][j], hands[seat][i] = hands[seat][i], hands[me][j]
        r["hands"] = json.dumps(hands) if isinstance(r["hands"], str) else hands
        r["tricksWon"] = [6, 0] if me % 2 == 0 else [0, 6]
        # A kot: the hakem's team sweeps (the partner is hakem); a g-kot: the
        # other team's hakem takes no trick (the next seat is hakem).
        r["hakemSeat"] = (me + 2) % 4 if args.sweep == "kot" else (me + 1) % 4
        card.append("hand-face-%s%d" % (trump, rank))

    again = changed_draft(session, args, exe, 200 + 20 * run + repeat, "quelt", sweep)
    card = card[0]
    try:
        again.wait_for(lambda k: card in k, 30, "the top trump in the hand")
        time.sleep(1.0)
        pid = again.proc.pid
        # The banner's first frames come before its key is seen (a key is
        # written after its frame and looked for every 0.1 s), so a thread
        # reads the CPU time every 20 ms from before the card is played.
        readings, reading = [], [True]

        def read():
            while reading[0]:
                readings.append((time.time(), cpu_seconds(pid)))
                time.sleep(0.02)

        reader = threading.Thread(target=read)
        reader.start()
        try:
            for _ in range(2):  # select, then play
                keys = again.keys()
                if card in keys:
                    again.click(keys[card])
                    time.sleep(0.3)
            again.wait_for(lambda k: "quelt-banner" in k, 30, "the sweep's banner")
            seen = time.time()
            time.sleep(0.5)
        finally:
            reading[0] = False
            reader.join()
        if "quelt-banner-card" in again.keys():
            raise SystemExit("the round did not end in a sweep")

        def read_at(t):
            return min(readings, key=lambda r: abs(r[0] - (seen + t)))

        def at(t):
            time.sleep(max(0.0, seen + t - time.time()))
            return time.time(), cpu_seconds(pid)

        # The slam: the emblem's fall takes 0.52 s from the banner's first
        # frame, which is at most about 0.15 s before the banner is seen.
        s0, s1 = read_at(-0.15), read_at(0.45)
        b0, b1, b2 = at(0.6), at(1.4), at(2.2)
        p0, p1 = at(2.5), at(3.3)
        if args.shots:
            name = "sweep-%d.png" % run if repeat == 0 else "sweep-%d-%d.png" % (run, repeat)
            subprocess.run(["import", "-window", "root", os.path.join(args.shots, name)], env=session.env, check=False)

        def percent(a, b):
            return 100.0 * (b[1] - a[1]) / (b[0] - a[0])

        return percent(s0, s1), percent(b0, b1), percent(b0, b2), percent(p0, p1)
    finally:
        again.close()


# --- the online waiting table ---------------------------------------------------

ONLINE_ROWS = ("online host", "online host+guest", "online guest", "online table host", "online table guest")
ONLINE_GAP = 30  # pixels between the two windows


def signed_in_exe(exe):
    """The signed-in variant of the launcher `exe`: beside it, or in ../tools of a build tree."""
    here = os.path.dirname(os.path.abspath(exe))
    for path in (os.path.join(here, "zepo_signed_in"), os.path.join(os.path.dirname(here), "tools", "zepo_signed_in")):
        if os.access(path, os.X_OK):
            return path
    return None


class LoopbackServer:
    """A loopback server executable started on a free port; it prints where it listens."""

    def __init__(self, argv, out_path):
        self.out_path = out_path
        self.out = open(out_path, "w")
        self.proc = subprocess.Popen(argv + ["--port", "0"], stdout=self.out, stderr=subprocess.STDOUT)
        self.port = None
        deadline = time.time() + 30
        while time.time() < deadline and self.proc.poll() is None:
            with open(out_path) as f:
                m = re.search(r"listening on http://127\.0\.0\.1:([0-9]+)", f.read())
            if m:
                self.port = int(m.group(1))
                return
            time.sleep(0.1)
        self.close()
        raise SystemExit("%s did not start; see %s" % (argv[0], out_path))

    def close(self):
        mm.stop(self.proc)
        self.out.close()


class OnlineWindow(Driver):
    """A signed-in window of its own user, placed at `x` on the wide display."""

    def __init__(self, session, args, exe, run, x):
        super().__init__(session, args, exe, run)
        self.x = x

    def open_window(self):
        deadline = time.time() + 30
        while not self.window and time.time() < deadline:
            time.sleep(0.2)
            self.window = self.s.xdo("search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                                     "--name", "^Zepo$").split("\n")[0] or None
        if not self.window:
            raise SystemExit("no window for pid %d; its log: %s" % (self.proc.pid, self.log_path))
        self.s.xdo("windowsize", self.window, str(mm.WIDTH), str(mm.HEIGHT))
        self.s.xdo("windowmove", self.window, str(self.x), "0")

    def first_home(self):
        self.open_window()
        self.wait_for(lambda k: "home-play-online" in k, 30, "the home screen with online play")

    def open(self, key, expected, tries=8):
        """Clicks `key` until `expected` shows (a press while a page still moves in may be lost)."""
        for _ in range(tries):
            self.click_key(key)
            try:
                return self.wait_for(lambda k: expected in k, 4, expected)
            except TimeoutError:
                continue
        raise SystemExit("%s did not open %s; its log: %s" % (key, expected, self.log_path))

    def press(self, keys):
        self.s.xdo("key", "--clearmodifiers", keys)


def cpu_percents(apps, seconds):
    """Each app's CPU over the same `seconds`, in percent of a core."""
    t0, c0 = time.time(), [cpu_seconds(a.proc.pid) for a in apps]
    time.sleep(seconds)
    wall = time.time() - t0
    return [100.0 * (cpu_seconds(a.proc.pid) - c) / wall for a, c in zip(apps, c0)]


def still_keys(apps):
    return [json.dumps(a.keys(), sort_keys=True) for a in apps]


def waiting_tables(apps, game, seconds, timeout, step=0.5):
    """Each app's CPU while every table waits for a player (no effect, cut or banner), summed over slices.

    A slice counts when each window showed a still table at both of its ends;
    the slices add up to `seconds` (or what `timeout` left). Returns the
    percents and the seconds measured, or None.
    """
    prefix = game + "-"

    def still():
        return all(state_of(k, prefix) == "play" and any(x.startswith("hand-face-") for x in k)
                   for k in (a.keys() for a in apps))

    cpu, wall = [0.0] * len(apps), 0.0
    deadline = time.time() + timeout
    while wall < seconds and time.time() < deadline:
        if any(a.proc.poll() is not None for a in apps):
            raise SystemExit("zepo exited at the online table")
        if not still():
            time.sleep(0.1)
            continue
        t0, c0 = time.time(), [cpu_seconds(a.proc.pid) for a in apps]
        time.sleep(step)
        t1, c1 = time.time(), [cpu_seconds(a.proc.pid) for a in apps]
        if still():
            wall += t1 - t0
            cpu = [c + b - a for c, a, b in zip(cpu, c0, c1)]
    if wall < 0.5:
        return None
    return [100.0 * c / wall for c in cpu] + [wall]


def measure_online(args, exe, size, run):
    """The private online table waiting for players: the host alone, then host and guest."""
    signed_in = signed_in_exe(exe)
    if not signed_in:
        print("  online: no zepo_signed_in beside %s, skipped" % exe, file=sys.stderr, flush=True)
        return {}
    width, height = (int(v) for v in size.split("x"))
    mm.WIDTH = 2 * width + ONLINE_GAP
    try:
        session = mm.Session()
    finally:
        mm.WIDTH = width
    rows, apps, server = {}, [], None
    try:
        session.prime_display()
        server = LoopbackServer([args.fakeserver, "--kick-after", "0"], os.path.join(session.home, "fakeserver.out"))
        # The assets with a .env of their own that names the loopback game server.
        assets = os.path.join(session.home, "assets")
        os.makedirs(assets)
        for name in os.listdir(os.path.join(ROOT, "assets")):
            if name != ".env":
                os.symlink(os.path.join(ROOT, "assets", name), os.path.join(assets, name))
        with open(os.path.join(assets, ".env"), "w") as f:
            f.write("GAME_WS_URL=ws://127.0.0.1:%d/ws\nGAME_HTTP_URL=http://127.0.0.1:%d\n" % (server.port, server.port))

        def window(user, index, x):
            wrapper = os.path.join(session.home, "zepo-%s-%d" % (user, run))
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\nZEPO_ASSETS_DIR='%s' exec '%s' %s \"$@\"\n" % (assets, signed_in, user))
            os.chmod(wrapper, 0o755)
            app = OnlineWindow(session, args, wrapper, 1000 + 10 * run + index, x)
            apps.append(app)
            app.first_home()
            return app

        game = args.online_game
        host = window("alice", 0, 0)
        host.open("home-play-online", "online-start-" + game)
        host.open("online-start-" + game, "lobby-code")
        host.wait_for(lambda k: k.get("lobby-code", {}).get("width", 0) > 0 and "lobby-start" in k, 30,
                      "the invite code in the host's lobby")
        time.sleep(args.settle)
        before = still_keys([host])
        rows["online host"] = cpu_percents([host], args.idle)[0]
        rows["online host moved"] = still_keys([host]) != before

        guest = window("bob", 1, width + ONLINE_GAP)
        guest.open("home-play-online", "online-code-field")
        for _ in range(5):
            keys = guest.keys()
            if "online-code-field" in keys:
                host.click_key("lobby-code")  # copies the code
                time.sleep(0.3)
                guest.click(keys["online-code-field"])
                guest.press("ctrl+a")
                guest.press("ctrl+v")
                guest.click_key("online-join")
            try:
                host.wait_for(lambda k: "lobby-start" in k and "lobby-bots-note" not in k, 10, "the guest in the lobby")
                guest.wait_for(lambda k: "lobby-start" in k, 10, "the guest's lobby")
                break
            except TimeoutError:
                continue
        else:
            raise SystemExit("the guest did not join the host's table")
        time.sleep(args.settle)
        before = still_keys([host, guest])
        rows["online host+guest"], rows["online guest"] = cpu_percents([host, guest], args.idle)
        rows["online both moved"] = still_keys([host, guest]) != before
        # The match: nobody is clicked, so each human turn waits out its clock.
        host.open("lobby-start", game + "-root")
        guest.wait_for(lambda k: game + "-root" in k, 30, "the guest's table")
        print("  online table: host pid %d, guest pid %d" % (host.proc.pid, guest.proc.pid), file=sys.stderr, flush=True)
        table = waiting_tables([host, guest], game, args.idle, args.timeout)
        if table:
            rows["online table host"], rows["online table guest"], rows["online table seconds"] = table
        print("  online %s: lobby: host alone %s, with a guest: host %s, guest %s%s; table: host %s, guest %s" % (
            game, fmt(rows["online host"]), fmt(rows["online host+guest"]), fmt(rows["online guest"]),
            " (keys moved)" if rows["online host moved"] or rows["online both moved"] else "",
            fmt(rows.get("online table host")), fmt(rows.get("online table guest"))), file=sys.stderr, flush=True)
        if args.hold:
            print("  online: holding the windows %g s" % args.hold, file=sys.stderr, flush=True)
            time.sleep(args.hold)
        if args.shots:
            subprocess.run(["import", "-window", "root", os.path.join(args.shots, "online-%d.png" % run)],
                           env=session.env, check=False)
    finally:
        for app in apps:
            app.close()
        if server:
            server.close()
        session.close()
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


def fmt_cuts(percents, seconds):
    """Each cut's figure and seconds, the first (after the page slide) marked, and the later ones together."""
    if not percents:
        return "none"
    each = ", ".join("%s%s over %.1f s" % (fmt(p), " (first)" if i == 0 else "", w)
                     for i, (p, w) in enumerate(zip(percents, seconds)))
    later = [(p * w, w) for p, w in zip(percents[1:], seconds[1:]) if p is not None]
    if later:
        each += "; later cuts %s" % fmt(sum(c for c, _ in later) / sum(w for _, w in later))
    return each


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", action="append", help="the launcher to measure (default: this tree's build)")
    ap.add_argument("--size", action="append", help="window size WxH (default 1280x720); more than once for several")
    ap.add_argument("--games", default="quelt,boli", help="the matches to play, in order")
    ap.add_argument("--tricks", type=int, default=4, help="tricks taken before waiting for a round banner")
    ap.add_argument("--rounds", type=int, default=3,
                    help="cuts to measure in each game: the match is played on until this many have shown"
                         " (one opens each round)")
    ap.add_argument("--idle", type=float, default=10.0, help="seconds each idle point is measured")
    ap.add_argument("--settle", type=float, default=3.0, help="seconds the home screen settles first")
    ap.add_argument("--banner", type=float, default=5.0, help="seconds a banner is left up before Close")
    ap.add_argument("--banner-time", type=float, default=3.0, help="seconds of banners to measure in each game")
    ap.add_argument("--timeout", type=float, default=300, help="seconds a match may take (for each of --rounds while it is played on)")
    ap.add_argument("--json", help="also write the figures to this file")
    ap.add_argument("--keys-interval", type=int, default=0, metavar="MS",
                    help="the window writes its keys file at most once in MS milliseconds (default: every frame)")
    ap.add_argument("--busy", type=int, default=0, metavar="N",
                    help="keep N `yes > /dev/null` running while measuring (every core busy)")
    ap.add_argument("--pulse", type=int, default=0, metavar="LEAD",
                    help="also measure a Boli table waiting for the user while the user's team leads by LEAD of 50"
                         " points (its score bar pulses)")
    ap.add_argument("--sweep", choices=("kot", "gkot"),
                    help="also measure a Quelt round won by a sweep: its banner's burst, then its emblem's pulse")
    ap.add_argument("--sweep-runs", type=int, default=1, metavar="N",
                    help="sweeps measured with --sweep, each a new match; the figures are their medians")
    ap.add_argument("--online", action="store_true",
                    help="also measure a private online table waiting for players (two signed-in windows)")
    ap.add_argument("--online-game", default="quelt", choices=("quelt", "boli"), help="the online table's game")
    ap.add_argument("--fakeserver", default=os.path.join(ROOT, "build", "release", "tools", "zepo_fakeserver"),
                    help="the loopback game server for --online")
    ap.add_argument("--hold", type=float, default=0, metavar="S",
                    help="keep the online windows (and the --pulse table) up S seconds after measuring (to inspect them)")
    ap.add_argument("--shots", help="write pictures into this folder: each banner as it shows, the sweep's, the pulsing table's and the online display's after measuring")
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
        if args.online:
            for run, exe in enumerate(args.exe or [mm.DEFAULT_EXE]):
                print("%s %s online" % (size, exe), file=sys.stderr, flush=True)
                figures = next(r for r in results if r["size"] == size and r["exe"] == exe)["figures"]
                figures.update(measure_online(args, exe, size, run))
    return results


def print_results(args, results):
    if args.busy:
        print("(with %d busy processes)" % args.busy)
    if args.keys_interval:
        print("(keys file at most once in %d ms)" % args.keys_interval)
    print("%-10s %-8s %9s %9s %9s %9s %9s %9s %9s" % ("size", "game", *STATES, "waiting", "home"))
    for r in results:
        f = r["figures"]
        if not [g for g in args.games.split(",") if g]:
            print("%-10s %-8s %9s %9s %9s %9s %9s %9s %9s" % (r["size"], "-", *("-" for _ in STATES), "-",
                                                             fmt(f.get("idle home"))))
        for game in [g for g in args.games.split(",") if g]:
            print("%-10s %-8s %9s %9s %9s %9s %9s %9s %9s" % (
                r["size"], game, *(fmt(f.get("%s %s" % (game, s))) for s in STATES),
                fmt(f.get("%s waiting table" % game)), fmt(f.get("idle home"))))
            cuts = f.get("%s cuts" % game)
            if cuts:
                print("%-10s %-8s cuts: %s" % ("", "", fmt_cuts(cuts, f.get("%s cuts seconds" % game) or [])))
        if args.pulse:
            print("%-10s %-8s %9s    (a Boli table waiting, the user's team %d points ahead: its bar pulses)" % (
                r["size"], "pulse", fmt(f.get("boli pulsing waiting table")), args.pulse))
        if args.sweep:
            print("%-10s %-8s %9s %9s %9s %9s    (a %s banner: its emblem's slam, its burst's first 0.8 s, all its"
                  " flight, then its emblem's pulse%s)" % (r["size"], "sweep", *(fmt(f.get(row)) for row in SWEEP_ROWS), args.sweep,
                                          "; medians of %d" % args.sweep_runs if args.sweep_runs > 1 else ""))
            if args.sweep_runs > 1:
                for row in SWEEP_ROWS:
                    print("%-10s %-8s %s: %s" % ("", "", row[6:], ", ".join(fmt(v) for v in f.get(row + "s") or [])))
        if args.online:
            print("%-10s %-8s %9s %9s %9s %9s %9s    (online %s: lobby host alone, host and guest together;"
                  " table waiting: host, guest)" % (r["size"], "online", *(fmt(f.get(row)) for row in ONLINE_ROWS),
                                                     args.online_game))
        if len(args.exe or []) > 1:
            print("  (%s)" % r["exe"])
    if args.json:
        with open(args.json, "w") as fp:
            json.dump(results, fp, indent=2)


if __name__ == "__main__":
    main()
