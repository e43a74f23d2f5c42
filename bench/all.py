#!/usr/bin/env python3
"""Every figure of the bridge, size and start-up goals against its reference, in one run.

Runs the benchmarks of this folder one after another and prints one table: each figure, the
reference it is measured against in the same run (or the goal, where the goal is a fixed
figure), their ratio and the goal for that ratio. The machine's load (1-minute average and cores)
is printed before and after: on a shared machine the figures are only as good as that.

  python3 bench/all.py [--test-build build/test] [--build build] [--startup-runs 5]
                       [--startup-idle 60] [--first-frame-runs 7] [--no-startup]
                       [--no-first-frame] [--no-bridge] [--json]

The start-up to the first frame on screen (bench/first_frame.py) runs all three programs under
one session bus, in one page area, interleaved, with fresh and kept profiles.

Needs the test build (program, bridge_roundtrip, judge_bench); the sizes are read from the release
trees that are there (build/release, build/linux-package, build/windows-release, ...).
"""

import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def load():
    one, _, _ = os.getloadavg()
    return f"load {one:.2f} on {os.cpu_count()} cores"


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def xvfb(command):
    return run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + command)


def roundtrip(test_build):
    """Per mode of bridge_roundtrip, the median over its rounds of (p50 us, calls/s, memory a call
    over 32 MiB)."""
    out = xvfb([os.path.join(test_build, "bench", "bridge_roundtrip")])
    rows = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 6 and parts[0].isdigit():
            rows.setdefault(parts[1], []).append((float(parts[2]), float(parts[4]),
                                                  float(parts[5])))

    def median(values):
        return sorted(values)[len(values) // 2]

    return {mode: tuple(median([v[i] for v in values]) for i in range(3))
            for mode, values in rows.items()}


def judge(test_build):
    out = run([os.path.join(test_build, "bench", "judge_bench"), "--benchmark_format=json"])
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}  # to nanoseconds
    return {b["name"]: b["cpu_time"] * scale[b.get("time_unit", "ns")]
            for b in json.loads(out)["benchmarks"]}


def load_bench(program):
    out = run([sys.executable, os.path.join(HERE, "bridge_load.py"), "--json",
               "--program", program], timeout=1800)
    return json.loads(out.strip().splitlines()[-1])


def sizes(build):
    found = {}
    for label, path in (("linux", "linux-package/src/corvel"), ("linux", "release/src/corvel"),
                        ("windows", "windows-package/src/corvel.exe"),
                        ("windows", "windows-release/src/corvel.exe")):
        full = os.path.join(build, path)
        if label in found or not os.path.exists(full):
            continue
        found[label] = (full, stripped_size(full))
    return found


def stripped_size(path):
    """The size of the program stripped (a copy is stripped when the tree's is not)."""
    strip = "x86_64-w64-mingw32-strip" if path.endswith(".exe") else "strip"
    copy = path + ".bench-stripped"
    try:
        run([strip, "--strip-all", "-o", copy, path])
        return os.path.getsize(copy)
    finally:
        if os.path.exists(copy):
            os.remove(copy)


def startup(program, runs, idle):
    """The start-up and memory ratios against MiniBrowser and Chromium (startup.py's JSON line)."""
    out = run([sys.executable, os.path.join(HERE, "startup.py"), "--runs", str(runs), "--idle",
               str(idle), "--json", "--program", program], timeout=3600)
    return json.loads(out.strip().splitlines()[-1])


def first_frame(program, runs):
    """The medians of bench/first_frame.py (its --summary JSON line), plain page."""
    out = run([sys.executable, os.path.join(HERE, "first_frame.py"), "--runs", str(runs),
               "--variant", "plain", "--summary", "--program", program], timeout=3600)
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--test-build", default=os.path.join(SOURCE, "build", "test"))
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--startup-runs", type=int, default=5)
    parser.add_argument("--startup-idle", type=float, default=60.0,
                        help="seconds idle before the second memory reading of the start-up bench")
    parser.add_argument("--first-frame-runs", type=int, default=7)
    parser.add_argument("--no-bridge", action="store_true",
                        help="leave out the bridge benchmarks (round trips, judge, big calls)")
    parser.add_argument("--no-startup", action="store_true")
    parser.add_argument("--no-first-frame", action="store_true")
    parser.add_argument("--json", action="store_true", help="end with the table as one JSON line")
    args = parser.parse_args()
    program = os.path.join(args.test_build, "src", "corvel")
    # The benchmarks that run the fixture (bridge_load.py) serve it where the test build looks.
    cache = os.path.join(args.test_build, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                name, value = line.split(":", 1)[0], line.partition("=")[2].strip()
                if name in ("CORVEL_TEST_APP_URL", "CORVEL_TEST_SITE_URL") and value:
                    os.environ.setdefault(name, value)

    print("before:", load())
    rows = []  # (figure, value, reference, ratio, goal)

    def row(figure, value, unit, reference, reference_unit, ratio, goal):
        rows.append((figure, f"{value:,.1f} {unit}", f"{reference:,.1f} {reference_unit}",
                     f"{ratio:.2f}", goal))

    if not args.no_bridge:
        trips = roundtrip(args.test_build)
        row("sequential round trip (p50)", trips["judged"][0], "us", trips["raw"][0],
            "us raw WebKit", trips["judged"][0] / trips["raw"][0], "<= 1.20")
        row("  the bridge's scripts alone", trips["bare"][0], "us", trips["raw"][0],
            "us raw WebKit",
            trips["bare"][0] / trips["raw"][0], "-")
        # The engine's own script messages are the floor of what a bridge over them can do.
        row("bursts of 2,000 calls", trips["burst"][1], "calls/s", trips["burst-raw"][1],
            "calls/s raw WebKit", trips["burst"][1] / trips["burst-raw"][1],
            ">= 1.00 (engine speed)")
        row("32 MiB string round trip", trips["big"][0] / 1000, "ms", trips["big-raw"][0] / 1000,
            "ms raw WebKit echo", trips["big"][0] / trips["big-raw"][0], "<= 1.20")
        row("  UI process memory a call, back to back", trips["big"][2], "x arg",
            trips["big-raw"][2], "x raw WebKit echo", trips["big"][2] / max(trips["big-raw"][2], 0.01),
            "-")

        bench = judge(args.test_build)
        row("the judge (ns a call)", bench["JudgeGranted"], "ns", 200, "ns goal",
            bench["JudgeGranted"] / 200, "<= 1.00")
        if "HandleCall" in bench:
            rows.append(("  a whole call read, judged, run, answered",
                         f"{bench['HandleCall']:,.1f} ns",
                         "-", "-", "-"))
        for name, figure in (("HandleBigCall", "  the core's share of a 32 MiB string call"),
                             ("DecodeBigByteArray", "  reading a 32 MiB byte argument")):
            if name in bench:
                rows.append((figure, f"{bench[name] / 1e6:,.1f} ms", "-", "-", "-"))

        figures = load_bench(program)
        big = 32
        row(f"{big} MiB string round trip (program)", figures["string_ms"], "ms", 1000, "ms goal",
            figures["string_ms"] / 1000, "<= 1.00")
        row("  exact answer", 1 if figures["string_exact"] else 0, "", 1, "", 1.0 if
            figures["string_exact"] else 0.0, "1.00")
        row(f"  UI process memory during it", figures["memory"].get("string", 0), "x arg", 4,
            "x goal", figures["memory"].get("string", 0) / 4, "<= 1.00")
        row(f"{big} MiB image|from_bytes", figures["image_ms"], "ms", 500, "ms goal",
            figures["image_ms"] / 500, "<= 1.00")
        row(f"  UI process memory during it", figures["memory"].get("image", 0), "x arg", 4,
            "x goal", figures["memory"].get("image", 0) / 4, "<= 1.00")
        pipelined = sorted(figures["pipelined_ms"])[len(figures["pipelined_ms"]) // 2]
        rate = 2000 / (pipelined / 1000)
        row("2,000 calls at once (program)", rate, "calls/s", 40000, "calls/s goal", rate / 40000,
            ">= 1.00")
        small = min(figures["menu_1000_ms"]) / 1000
        large = min(figures["menu_20000_ms"]) / 20000
        row("menu|new, 20,000 items", min(figures["menu_20000_ms"]), "ms", 1000, "ms goal",
            min(figures["menu_20000_ms"]) / 1000, "< 1.00")
        row("  time an item, 20,000 vs 1,000", large * 1000, "us", small * 1000, "us",
            large / small, "~1 (linear)")

    for label, (path, size) in sizes(args.build).items():
        goal = 600 * 1000 if label == "linux" else 1200 * 1000
        row(f"{label} program, stripped", size / 1000, "KB", goal / 1000, "KB goal", size / goal,
            "<= 1.00")

    if not args.no_startup:
        figures = startup(program, args.startup_runs, args.startup_idle)
        for ratio in figures["ratios"]:
            unit, scale = ("MiB", 1 / 1024) if ratio["unit"] == "KiB" else (ratio["unit"], 1)
            reference = ratio["figure"].split(" vs ")[1].split(" ")[0]
            value, against = ratio["value"] * scale, ratio["reference"] * scale
            if unit in ("%", "/s"):  # idle CPU and wake-ups: small figures, two decimals
                rows.append((ratio["figure"], f"{value:,.2f} {unit}", f"{against:,.2f} {unit} "
                             f"{reference}", f"{ratio['ratio']:.2f}", f"<= {ratio['goal']:.2f}"))
                continue
            row(ratio["figure"], value, unit, against, f"{unit} {reference}", ratio["ratio"],
                f"<= {ratio['goal']:.2f}")

    if not args.no_first_frame:
        frames = first_frame(program, args.first_frame_runs)
        series = frames["series"]
        for mode, label in (("fresh", "fresh profile"), ("warm", "kept profile")):
            ours, chromium = series["plain/" + mode]["corvel"], series["plain/" + mode]["chromium"]
            row(f"first frame on screen vs chromium, {label}", ours["first_ms"], "ms",
                chromium["first_ms"], "ms chromium", ours["first_ms"] / chromium["first_ms"],
                "<= 0.85")
        for mode, label in (("fresh", "fresh profile"), ("warm", "kept profile")):
            ours, chromium = series["plain/" + mode]["corvel"], series["plain/" + mode]["chromium"]
            rows.append((f"  first frame - load event, {label}",
                         f"{ours['first_after_load_ms']:+,.1f} ms",
                         f"{chromium['first_after_load_ms']:+,.1f} ms chromium", "-",
                         "<= +15 ms"))
        for mode, label in (("fresh", "fresh profile"), ("warm", "kept profile")):
            ours, chromium = series["plain/" + mode]["corvel"], series["plain/" + mode]["chromium"]
            row(f"load event vs chromium, {label}", ours["load_ms"], "ms", chromium["load_ms"],
                "ms chromium", ours["load_ms"] / chromium["load_ms"], "<= 0.85")
        ours, mini = series["plain/fresh"]["corvel"], series["plain/fresh"]["MiniBrowser"]
        row("first frame on screen vs MiniBrowser, fresh", ours["first_ms"], "ms",
            mini["first_ms"], "ms MiniBrowser", ours["first_ms"] / mini["first_ms"], "<= 0.80")
        row("load event vs MiniBrowser, fresh", ours["load_ms"], "ms", mini["load_ms"],
            "ms MiniBrowser", ours["load_ms"] / mini["load_ms"], "<= 0.80")
        rows.append(("  (first-frame run: load before / after)",
                     f"{frames['load'][0]:.2f} / {frames['load'][1]:.2f}",
                     f"{frames['cores']} cores", "-", "-"))

    width = max(len(r[0]) for r in rows)
    print(f"{'figure':{width}}  {'value':>22}  {'reference':>28}  {'ratio':>6}  goal")
    for figure, value, reference, ratio, goal in rows:
        print(f"{figure:{width}}  {value:>22}  {reference:>28}  {ratio:>6}  {goal}")
    print("after:", load())
    if args.json:
        print(json.dumps([dict(zip(("figure", "value", "reference", "ratio", "goal"), r))
                          for r in rows]))


if __name__ == "__main__":
    main()
