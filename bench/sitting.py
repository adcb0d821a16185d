#!/usr/bin/env python3
"""One sitting of dots_bench on one core, still and turning (--spin), every form set this
processor runs: ROUNDS rounds (default 5), each running every set in both modes once, 300
ticks (40 for the slow reference) after 50 of warm-up. A shared machine has bursts of noise
longer than one run, so the tables give the median of the rounds' medians and the lowest of
them (each run's quietest round): per program the sort and the tick, still and turning, the
turning tick over the still one, and each set's speed-up on the reference's turning sort
and tick.

It writes, in OUT (by default build/bench/sitting-DATE): still.json and turning.json, each
a dots_bench result (one layout, every set) whose stages are the median of the rounds'
medians, with the sitting's rounds, core and load; still.svg and turning.svg, their charts;
and runs/, every run's own result (DOTS_SITTING_KEEP=DIR puts those there instead). A
frame digest that differs between rounds of one set is an error.

    bench/sitting.py [ROUNDS] [CORE] [--out DIR]     (CORE: the last one by default)

./dots bench builds the release preset and runs it; bench/sitting.sh is the same sitting.
"""

import json
import os
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(REPO, "build", "release", "bench", "dots_bench")
VARIANTS = ("fixed", "float")
MODES = ("still", "spin")


def usage(problem=None):
    if problem:
        print(f"sitting: {problem}", file=sys.stderr)
    print("usage: bench/sitting.py [ROUNDS] [CORE] [--out DIR]", file=sys.stderr)
    sys.exit(2)


def arguments(argv):
    rounds, core, out = 5, os.cpu_count() - 1, None
    plain = []
    i = 0
    while i < len(argv):
        if argv[i] == "--out":
            if i + 1 >= len(argv):
                usage("--out wants a directory")
            out = argv[i + 1]
            i += 2
        elif argv[i].startswith("--out="):
            out = argv[i][len("--out="):]
            i += 1
        else:
            plain.append(argv[i])
            i += 1
    if len(plain) > 2:
        usage()
    if plain:
        if not plain[0].isdigit() or not 1 <= int(plain[0]) <= 99:
            usage("ROUNDS is a whole number from 1 to 99")
        rounds = int(plain[0])
    if len(plain) > 1:
        if not plain[1].isdigit() or int(plain[1]) >= os.cpu_count():
            usage(f"CORE is a whole number below {os.cpu_count()}")
        core = int(plain[1])
    if out is None:
        out = os.path.join(REPO, "build", "bench", time.strftime("sitting-%Y%m%d-%H%M%S", time.gmtime()))
    return rounds, core, out


def stage(j, variant, name):
    return j["variants"][variant]["stages_ms"][name]


def combined(results, sets, mode, rounds, core, load):
    """The rounds of one mode as one dots_bench result: per set and program, each stage's
    median of the rounds' medians, the lowest minimum and the highest maximum."""
    first = results[(sets[0], mode, 1)]
    out = {k: v for k, v in first.items() if k not in ("variants", "sets")}
    out.update({"paths": "all", "set": sets[-1], "ticks": None, "rounds": rounds, "core": core, "load": load})
    out["sets"] = {}
    for s in sets:
        runs = [results[(s, mode, r)] for r in range(1, rounds + 1)]
        record = {}
        for v in VARIANTS:
            each = [run["variants"][v] for run in runs]
            digests = {e.get("digest") for e in each}
            if len(digests) != 1:
                sys.exit(f"sitting: {s} {mode} dots_{v} drew different frames in different rounds: {sorted(digests)}")
            stages = {}
            for name in each[0]["stages_ms"]:
                cells = [e["stages_ms"][name] for e in each]
                stages[name] = {"median": round(statistics.median(c["median"] for c in cells), 4),
                                "min": min(c["min"] for c in cells), "max": max(c["max"] for c in cells),
                                "lowest_median": min(c["median"] for c in cells)}
            median = lambda key: statistics.median(e[key] for e in each)
            record[v] = {"ticks": each[0]["ticks"], "ticks_per_second": round(median("ticks_per_second"), 3),
                         "sprite_pixels_per_tick": each[0]["sprite_pixels_per_tick"],
                         "sprite_pixels_per_second": round(each[0]["sprite_pixels_per_tick"] /
                                                           (stages["sprites"]["median"] * 1e-3)),
                         "points_per_second": round(45000 / (stages["points"]["median"] * 1e-3)),
                         "digest": each[0]["digest"], "stages_ms": stages}
        out["sets"][s] = {"variants": record}
    out["variants"] = out["sets"][sets[-1]]["variants"]
    return out


def main():
    rounds, core, out = arguments(sys.argv[1:])
    if not os.access(BENCH, os.X_OK):
        sys.exit("sitting: build the release preset first (./dots bench does)")
    version = subprocess.run([BENCH, "--version"], capture_output=True, text=True, check=True).stdout
    sets = []
    for line in version.splitlines():
        if line.startswith("form sets run here: "):
            sets = line[len("form sets run here: "):].split(";")[0].split()
    if not sets:
        sys.exit("sitting: cannot read the form sets from dots_bench --version")
    runs_dir = os.environ.get("DOTS_SITTING_KEEP") or os.path.join(out, "runs")
    os.makedirs(runs_dir, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"dots_bench sitting: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, core {core} of "
          f"{os.cpu_count()}, load {load}", flush=True)
    print(f"{version.splitlines()[0]}; sets {' '.join(sets)}; {rounds} rounds", flush=True)
    results = {}
    for r in range(1, rounds + 1):
        for mode in MODES:
            for s in sets:
                ticks = "40" if s == "reference" else "300"
                path = os.path.join(runs_dir, f"{s}-{mode}-{r}.json")
                command = ["taskset", "-c", str(core), BENCH, "--paths", s, "--ticks", ticks, "--warmup", "50",
                           "--json"] + (["--spin"] if mode == "spin" else [])
                with open(path, "w") as f:
                    subprocess.run(command, stdout=f, check=True, cwd=REPO)
                with open(path) as f:
                    j = json.load(f)
                results[(s, mode, r)] = j
                print(f"round {r}: {mode:5} {s:9}" + "".join(
                    f"  {v} tick {stage(j, v, 'tick')['median']:.3f} ({stage(j, v, 'tick')['min']:.3f})"
                    f" sort {stage(j, v, 'sort')['median']:.3f}" for v in VARIANTS), flush=True)
    # Noise only ever adds time, and a burst can cover most rounds of one run: beside the
    # median of the rounds' medians, the lowest, each run's quietest round.
    for title, pick in (("median", statistics.median), ("lowest", min)):
        for v in VARIANTS:
            def cell(s, mode, name):
                return pick(stage(results[(s, mode, r)], v, name)["median"] for r in range(1, rounds + 1))
            ref_sort, ref_tick = cell("reference", "spin", "sort"), cell("reference", "spin", "tick")
            print(f"\ndots_{v}, the {title} of {rounds} rounds' medians (ms)")
            print("| set | sort still | sort turning | tick still | tick turning | turning / still "
                  "| turning sort, × reference | turning tick, × reference |")
            print("|---|---|---|---|---|---|---|---|")
            for s in sets:
                ss, sp = cell(s, "still", "sort"), cell(s, "spin", "sort")
                ts, tp = cell(s, "still", "tick"), cell(s, "spin", "tick")
                print(f"| {s} | {ss:.3f} | {sp:.3f} | {ts:.3f} | {tp:.3f} | {tp / ts:.2f} "
                      f"| {ref_sort / sp:.1f} | {ref_tick / tp:.1f} |")
    written = []
    for mode, name in (("still", "still"), ("spin", "turning")):
        path = os.path.join(out, f"{name}.json")
        with open(path, "w") as f:
            json.dump(combined(results, sets, mode, rounds, core, load), f, indent=2)
            f.write("\n")
        chart = os.path.join(out, f"{name}.svg")
        subprocess.run([BENCH, "--chart", chart, "--input", path], check=True)
        written += [path, chart]
    def shown(p):
        inside = os.path.abspath(p).startswith(REPO + os.sep)
        return os.path.relpath(p, REPO) if inside else os.path.abspath(p)
    print(f"\nwritten: {', '.join(shown(p) for p in written)}; each run's result in {shown(runs_dir)}/")
    print(f"compare two machines: build/release/bench/dots_bench --compare A/still.json B/still.json")


if __name__ == "__main__":
    main()
