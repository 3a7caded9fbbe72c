#!/usr/bin/env python3
"""Instructions per computer step: the offline sessions' road against a
step of the engine's handle registry, for both games, under callgrind.

    scripts/bot-road-cost.py                 # build/release
    scripts/bot-road-cost.py --build build/other --exports

The road is one offline bot run of bench_app_game (installing the stream
handler of an all-computer session, to its step cap) divided by the steps
it applied; the engine's share is what the run spent inside the engine's
exports. The registry step is quelt/boli_resolve_next_bot_step of
bench_engine_registry. Needs valgrind.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

NAMED = re.compile(r"^(c?(?:ob|fn))=\((\d+)\)(?: (.*))?$")


def arcs(path):
    """(caller name, caller object, callee name, callee object, calls, inclusive Ir) of every call arc."""
    names = {"ob": {}, "fn": {}}
    fn_object = {}
    ob = fn = cob = cfn = None
    out = []
    with open(path) as f:
        lines = iter(f)
        for line in lines:
            m = NAMED.match(line.rstrip("\n"))
            if m:
                kind, ident, name = m.groups()
                table = names[kind.lstrip("c")]
                if name is not None:
                    table[ident] = name
                if kind == "ob":
                    ob = ident
                elif kind == "fn":
                    fn = ident
                    fn_object.setdefault(ident, ob)
                elif kind == "cob":
                    cob = ident
                else:
                    cfn = ident
            elif line.startswith("calls="):
                calls = int(line.split("=")[1].split()[0])
                cost = next(lines).split()
                out.append((fn, ob, cfn, cob or ob, calls, int(cost[1]) if len(cost) > 1 else 0))
                cob = None
    resolve = lambda kind, i: names[kind].get(i, "")
    return [(resolve("fn", a), resolve("ob", b), resolve("fn", c), resolve("ob", fn_object.get(c, d)), n, ir)
            for a, b, c, d, n, ir in out]


def callgrind(exe, bench_filter, min_time, workdir, tag):
    out = os.path.join(workdir, tag + ".out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, exe,
                    "--benchmark_filter=" + bench_filter, "--benchmark_min_time=" + str(min_time)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return arcs(out)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build/release")
    p.add_argument("--exports", action="store_true", help="also list the road's exports per step")
    args = p.parse_args()
    bench = os.path.join(args.build, "bench")
    with tempfile.TemporaryDirectory() as work:
        for game, run, session in (("quelt", "BM_QueltOfflineBotRun200Steps", "QueltGameSession"),
                                   ("boli", "BM_BoliOfflineBotRun400Steps", "BoliGameSession")):
            road = callgrind(os.path.join(bench, "bench_app_game"), run + "$", 0.01, work, game + "_road")
            registry = callgrind(os.path.join(bench, "bench_engine_registry"),
                                 game + "_resolve_next_bot_step/real_time/threads:1$", 2, work, game + "_reg")
            total = sum(ir for _, _, callee, _, _, ir in road
                        if "OfflineSession<" in callee and session in callee and "::setStreamHandler(" in callee)
            steps = sum(n for _, _, callee, _, n, _ in road
                        if "OfflineSession<" in callee and session in callee and "::applyStep(" in callee)
            into_engine = [(callee, n, ir) for _, caller_ob, callee, callee_ob, n, ir in road
                           if "libzepo_engine" in callee_ob and "libzepo_engine" not in caller_ob]
            engine = sum(ir for _, _, ir in into_engine)
            reg = [(n, ir) for _, _, callee, _, n, ir in registry if callee == game + "_resolve_next_bot_step_json"]
            reg_calls, reg_ir = sum(n for n, _ in reg), sum(ir for _, ir in reg)
            if not steps or not reg_calls:
                sys.exit(f"{game}: no steps found in the profiles")
            per_road, per_engine, per_reg = total / steps, engine / steps, reg_ir / reg_calls
            print(f"{game}: road {per_road:,.0f} Ir/step = {per_road / per_reg:.2f}x registry step "
                  f"({per_reg:,.0f}); engine {per_engine / per_reg:.2f}x, app {(per_road - per_engine) / per_reg:.2f}x "
                  f"({steps} steps)")
            if args.exports:
                per = collections.defaultdict(lambda: [0, 0])
                for callee, n, ir in into_engine:
                    per[callee][0] += n
                    per[callee][1] += ir
                for name, (n, ir) in sorted(per.items(), key=lambda kv: -kv[1][1]):
                    print(f"    {name:40} {n / steps:5.2f} calls/step {ir / steps:10,.0f} Ir/step {ir / n:10,.0f} Ir/call")


if __name__ == "__main__":
    main()
