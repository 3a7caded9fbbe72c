#!/usr/bin/env python3
"""Plays an offline Quelt match in the real window and photographs it.

Opens build/release/launcher/zepo under its own Xvfb (unless DISPLAY is set)
with a temporary HOME, starts a quick Quelt match from the home screen and
plays it as a user would, by clicking at the keyed rectangles the window
writes to ZEPO_KEYS_FILE. It takes a screenshot mid-deal, mid-sweep, during
a deferred trump's reveal, on a round banner entering and standing in, and after every frame it
checks on the keyed rectangles that no seat label is covered by a card.

    scripts/quelt-window-shots.py                 # pictures into a temporary folder
    scripts/quelt-window-shots.py --docs          # pictures into docs/screenshots/
    scripts/quelt-window-shots.py --size 900x600  # another window size

Needs Xvfb, xdotool and ImageMagick's import. Exits non-zero when a label was
covered or a picture could not be taken.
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
SHOTS = ["quelt-mid-deal", "quelt-mid-sweep", "quelt-deferred-reveal", "quelt-round-banner-entering",
         "quelt-round-banner", "quelt-cut-deck"]


def start_xvfb():
    out = tempfile.NamedTemporaryFile(delete=False)
    proc = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-noreset", "-nolisten",
                             "tcp"], stdout=out, stderr=subprocess.DEVNULL)
    for _ in range(100):
        time.sleep(0.1)
        text = open(out.name).read().strip()
        if text:
            os.unlink(out.name)
            return proc, ":" + text
    proc.kill()
    raise SystemExit("Xvfb did not start")


def overlaps(a, b, slack=0.5):
    return (a["left"] + slack < b["left"] + b["width"] and b["left"] + slack < a["left"] + a["width"] and
            a["top"] + slack < b["top"] + b["height"] and b["top"] + slack < a["top"] + a["height"])


class Driver:
    def __init__(self, args, display):
        self.args = args
        self.env = dict(os.environ, DISPLAY=display)
        self.home = tempfile.mkdtemp(prefix="zepo-shots-home-")
        for sub in ("config", "data", "cache"):
            os.makedirs(os.path.join(self.home, sub))
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CACHE_HOME=os.path.join(self.home, "cache"))
        self.keys_file = os.path.join(self.home, "keys.json")
        self.env["ZEPO_KEYS_FILE"] = self.keys_file
        self.out_dir = os.path.join(ROOT, "docs", "screenshots") if args.docs else tempfile.mkdtemp(prefix="zepo-shots-")
        self.taken = {}
        self.covered = []
        self.deferred = False
        self.reveal_seen = None
        self.sweep_start = None
        self.next_card = 0
        self.window = None

    def xdo(self, *a):
        return subprocess.run(["xdotool", *a], env=self.env, capture_output=True, text=True).stdout.strip()

    def keys(self):
        try:
            with open(self.keys_file) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def click(self, rect, fx=0.5, fy=0.5):
        x = int(rect["left"] + rect["width"] * fx)
        y = int(rect["top"] + rect["height"] * fy)
        self.xdo("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def shoot(self, name):
        if name in self.taken:
            return
        path = os.path.join(self.out_dir, name + ".png")
        subprocess.run(["import", "-window", self.window, path], env=self.env, check=True)
        self.taken[name] = path
        print("took", path, flush=True)

    def check_labels(self, keys):
        labels = {k: r for k, r in keys.items() if k.startswith("quelt-seat-") and k.endswith("-label")}
        # Cards at rest: the hand and the trick (a card in flight may pass
        # over a label on its way).
        cards = {k: r for k, r in keys.items() if k.startswith("hand-face-") and k != "hand-face-drag-tip"}
        # Trick slots count only when a card lies in them: their face is drawn
        # inside the slot box, so the slot box is the card.
        cards.update({k: r for k, r in keys.items() if k.startswith("quelt-slot-") and k + "-face" in keys})
        for lk, lr in labels.items():
            for ck, cr in cards.items():
                if overlaps(lr, cr):
                    self.covered.append((lk, ck))

    def run(self):
        exe = os.path.join(ROOT, "build", "release", "launcher", "zepo")
        proc = subprocess.Popen([exe], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return self.play(proc)
        finally:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
            shutil.rmtree(self.home, ignore_errors=True)

    def play(self, proc):
        deadline = time.time() + self.args.timeout
        while not self.window and time.time() < deadline:
            time.sleep(0.2)
            self.window = self.xdo("search", "--name", "^Zepo$").split("\n")[0] or None
        if not self.window:
            raise SystemExit("no window")
        w, h = self.args.size.split("x")
        self.xdo("windowsize", self.window, w, h)
        started = False
        banner_seen = None
        last_hand = 0
        while time.time() < deadline and len(self.taken) < len(SHOTS):
            keys = self.keys()
            if not started:
                # First run: the avatar picker, the tutorial choice, then the
                # quick Quelt match from the home screen.
                if "quelt-root" in keys:
                    started = True
                    continue
                for step in ("picker-confirm", "tutorial-skip", "home-quick-quelt", "home-start"):
                    if step in keys:
                        self.click(keys[step])
                        break
                time.sleep(1.0)
                continue
            self.check_labels(keys)
            if any(k.startswith("quelt-fx-deal-") for k in keys) and "quelt-fx-deal-1" in keys:
                self.shoot("quelt-mid-deal")
            swept = [k for k in keys if k.startswith("quelt-fx-sweep-")]
            if swept and "quelt-fx-packet" not in keys:
                # The trick-won beat began when its frame was written; its
                # sweep runs from 800 to 1220 ms: shoot half-way.
                if self.sweep_start is None:
                    self.sweep_start = os.path.getmtime(self.keys_file)
                if time.time() >= self.sweep_start + 1.0:
                    self.shoot("quelt-mid-sweep")
            elif not swept:
                self.sweep_start = None
            if "quelt-fx-reveal" in keys:
                if self.reveal_seen is None:
                    self.reveal_seen = time.time()
                if time.time() - self.reveal_seen > 0.35:  # the card rests in the middle
                    self.shoot("quelt-deferred-reveal")
            else:
                self.reveal_seen = None
            if "quelt-banner" in keys:
                if banner_seen is None:
                    banner_seen = time.time()
                    # At once: the banner scaling and fading in over the table.
                    self.shoot("quelt-round-banner-entering")
                if time.time() - banner_seen > 0.6:
                    self.shoot("quelt-round-banner")
                    if "quelt-banner-close" in keys:
                        self.click(keys["quelt-banner-close"])
                        banner_seen = None
                time.sleep(0.05)
                continue
            banner_seen = None
            if "quelt-banner-primary" in keys:
                self.click(keys["quelt-banner-primary"])  # Play Again
                time.sleep(0.5)
                continue
            deck = [k for k in keys if k.startswith("cut-deck-") and not k.endswith("-flight") and k != "cut-deck-close"]
            if deck and "cut-deck-close" not in keys:
                time.sleep(0.6)  # the overlay has come in
                self.shoot("quelt-cut-deck")
                # A press on the deck's top face skips the cut (only the
                # user's own, interactive cut takes it).
                self.click(keys[deck[0]], 0.5, 0.1)
                time.sleep(0.4)
                continue
            defers = sorted(k for k in keys if k.endswith("-defer-13"))
            suits = sorted(k for k in keys if k.startswith("suit-select-") and k.endswith("-hearts"))
            if defers and not self.deferred:
                time.sleep(0.5)
                self.click(keys[defers[0]])
                self.deferred = True
                time.sleep(0.5)
                continue
            if suits:
                time.sleep(0.5)
                self.click(keys[suits[0]])
                time.sleep(0.5)
                continue
            faces = sorted((r["left"], k) for k, r in keys.items()
                           if k.startswith("hand-face-") and k != "hand-face-drag-tip")
            if faces and time.time() - last_hand > 0.25:
                last_hand = time.time()
                # One card a turn of the loop, from the right; an illegal one
                # does nothing, and the next turn tries the next card.
                lefts = [l for l, _ in faces]
                i = len(faces) - 1 - (self.next_card % len(faces))
                self.next_card += 1
                r = keys[faces[i][1]]
                visible = r["width"] if i == len(faces) - 1 else min(r["width"], lefts[i + 1] - lefts[i])
                fx = (visible * 0.5) / r["width"]
                self.click(r, fx, 0.6)
                time.sleep(0.05)
                self.click(r, fx, 0.6)
            time.sleep(0.05)
        missing = [s for s in SHOTS if s not in self.taken]
        print("window", self.args.size, "pictures in", self.out_dir)
        if missing:
            print("not taken:", ", ".join(missing))
        if self.covered:
            print("covered labels:", sorted(set(self.covered)))
        return not missing and not self.covered


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--docs", action="store_true", help="write the pictures into docs/screenshots/")
    ap.add_argument("--size", default="1280x720")
    ap.add_argument("--timeout", type=float, default=600)
    args = ap.parse_args()
    xvfb = None
    display = os.environ.get("DISPLAY")
    if not display:
        xvfb, display = start_xvfb()
    try:
        ok = Driver(args, display).run()
    finally:
        if xvfb:
            xvfb.terminate()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
