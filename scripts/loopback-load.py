#!/usr/bin/env python3
"""Load on the loopback game server: many clients at once, each playing
Quelt matches against the computer players, one after another.

    scripts/loopback-load.py --clients 500 --seconds 120 [--server build/release/tools/zepo_fakeserver]

Starts its own zepo_fakeserver on a free port, connects every client at once
(a minimal WebSocket client on the standard library), and each client signs
in with a development token, opens a table, starts it, plays its seat (a
cut, a trump, then the first card of its hand the server takes) and, when
the match ends, leaves and opens the next table. Prints the server's
resident memory every ten seconds and, at the end, the connections that
failed or were reset, the matches played and the moves taken.
"""

import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import os
import re
import struct
import subprocess
import sys
import time

DEFAULT_SECRET = "zepo-local-development-secret"


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def dev_token(user_id):
    """An access token of the loopback account server (HS256)."""
    secret = os.environ.get("ZEPO_DEV_TOKEN_SECRET") or DEFAULT_SECRET
    now = int(time.time())
    header = b64url(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    claims = b64url(json.dumps({"sub": user_id, "iat": now, "exp": now + 86400}).encode())
    signing_input = header + "." + claims
    signature = hmac.new(secret.encode(), signing_input.encode(), hashlib.sha256).digest()
    return signing_input + "." + b64url(signature)


class Closed(Exception):
    pass


class Socket:
    """A WebSocket client: text frames out (masked), frames in."""

    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer

    @classmethod
    async def open(cls, port):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        key = base64.b64encode(os.urandom(16)).decode()
        writer.write(
            (
                "GET /ws?client=load HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (port, key)
            ).encode()
        )
        await writer.drain()
        head = await reader.readuntil(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 101"):
            raise Closed("handshake refused: " + head.split(b"\r\n")[0].decode(errors="replace"))
        return cls(reader, writer)

    async def send_frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.writer.write(head + mask + masked)
        await self.writer.drain()

    async def send(self, message):
        await self.send_frame(0x1, json.dumps(message).encode())

    async def receive(self):
        """The next text message as JSON; answers pings on the way."""
        data = b""
        while True:
            b0, b1 = await self.reader.readexactly(2)
            n = b1 & 0x7F
            if n == 126:
                (n,) = struct.unpack("!H", await self.reader.readexactly(2))
            elif n == 127:
                (n,) = struct.unpack("!Q", await self.reader.readexactly(8))
            payload = await self.reader.readexactly(n)
            opcode = b0 & 0x0F
            if opcode == 0x8:
                raise Closed("closed by the server")
            if opcode == 0x9:
                await self.send_frame(0xA, payload)
                continue
            if opcode in (0x1, 0x0):
                data += payload
                if b0 & 0x80:
                    return json.loads(data)
            # pongs and binary frames: ignored

    def close(self):
        self.writer.close()


class Tally:
    def __init__(self):
        self.connected = 0
        self.failed = {}
        self.matches = 0
        self.moves = 0
        self.messages = 0

    def fail(self, why):
        self.failed[why] = self.failed.get(why, 0) + 1


def my_turn(message, seat):
    payload = message.get("payload") or {}
    turn = payload.get("turn")
    return payload, turn is not None and turn.get("seat") == seat


def moves_for(view):
    """What to try on the seat's turn, in order: the server refuses the rest."""
    phase = view.get("phase")
    if phase == "awaiting_cut":
        return [{"type": "cut_deck", "cutIndex": 7}]
    if phase == "awaiting_trump":
        return [{"type": "declare_trump", "suit": s} for s in "SHDC"]
    return [{"type": "play_card", "card": card} for card in view.get("ownHand", [])]


async def play(client_id, port, deadline, tally):
    try:
        ws = await Socket.open(port)
    except (OSError, asyncio.IncompleteReadError, Closed) as error:
        tally.fail("connect: " + type(error).__name__)
        return
    tally.connected += 1
    try:
        await ws.send({"type": "auth", "accessToken": dev_token("load-%d" % client_id)})
        while True:
            await ws.send({"type": "create", "gameType": "quelt", "displayName": "Load", "avatarId": "male_1"})
            await ws.send({"type": "start"})
            seat, tried, request = 0, [], 0
            while True:
                message = await ws.receive()
                tally.messages += 1
                kind = message.get("type")
                if kind == "rejected" and tried:
                    # Not this card: the next one.
                    request += 1
                    move = dict(tried.pop(0), requestId=str(request))
                    await ws.send(move)
                    continue
                if kind not in ("event", "snapshot", "rejected"):
                    if kind == "error" and "already" not in message.get("message", ""):
                        tally.fail("error: " + message.get("message", ""))
                    continue
                payload, mine = my_turn(message, seat)
                if payload.get("status") == "complete":
                    tally.matches += 1
                    break
                if kind == "event" and message.get("stepEnd") and mine:
                    tally.moves += 1
                    tried = moves_for(payload.get("view") or {})
                    if tried:
                        request += 1
                        await ws.send(dict(tried.pop(0), requestId=str(request)))
                elif kind == "snapshot" and mine:
                    tried = moves_for(payload.get("view") or {})
                    if tried:
                        request += 1
                        await ws.send(dict(tried.pop(0), requestId=str(request)))
            await ws.send({"type": "quit"})
            if time.monotonic() > deadline:
                return
    except ConnectionResetError:
        tally.fail("connection reset")
    except (asyncio.IncompleteReadError, Closed, BrokenPipeError) as error:
        if time.monotonic() < deadline:
            tally.fail("lost: " + type(error).__name__)
    finally:
        ws.close()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


async def run(args):
    server = subprocess.Popen(
        [args.server, "--port", "0", "--bot-delay-ms", str(args.bot_delay_ms), "--turn-ms", "30000",
         "--kick-after", "0"],
        stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        match = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
        if not match:
            sys.exit("zepo_fakeserver did not start: " + line)
        port = int(match.group(1))
        tally = Tally()
        start = time.monotonic()
        deadline = start + args.seconds
        clients = [asyncio.create_task(play(i, port, deadline, tally)) for i in range(args.clients)]
        print("clients=%d seconds=%d bot-delay-ms=%d" % (args.clients, args.seconds, args.bot_delay_ms))
        samples = []
        while time.monotonic() < deadline:
            await asyncio.sleep(10)
            rss = rss_kib(server.pid)
            samples.append((time.monotonic() - start, rss))
            print("t=%4.0fs rss=%6.1f MiB connected=%d matches=%d moves=%d messages=%d failed=%d" % (
                samples[-1][0], rss / 1024, tally.connected, tally.matches, tally.moves, tally.messages,
                sum(tally.failed.values())), flush=True)
        # Every client finishes its match in play or is cut off here.
        await asyncio.wait(clients, timeout=30)
        for task in clients:
            task.cancel()
        after_minute = [rss for t, rss in samples if t >= 60]
        print("connected %d of %d; failed or reset: %s" % (tally.connected, args.clients, tally.failed or "none"))
        print("matches %d, moves %d, messages %d" % (tally.matches, tally.moves, tally.messages))
        if after_minute:
            print("rss after the first minute: min %.1f MiB, max %.1f MiB" % (
                min(after_minute) / 1024, max(after_minute) / 1024))
        print("server %s" % ("still running" if server.poll() is None else "EXITED %s" % server.returncode))
    finally:
        server.terminate()
        server.wait()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", default=os.path.join(here, "..", "build", "release", "tools", "zepo_fakeserver"))
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--seconds", type=int, default=120)
    parser.add_argument("--bot-delay-ms", type=int, default=50)
    args = parser.parse_args()
    asyncio.run(run(args))


if __name__ == "__main__":
    main()
