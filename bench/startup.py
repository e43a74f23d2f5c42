#!/usr/bin/env python3
"""Cold start and memory of the program beside WebKitGTK's MiniBrowser and Chromium, in one run.

All three load the same small page from the loopback HTTPS fixture under one Xvfb and one
session bus (as a desktop has one), in one page area (1024x728, as bench/first_frame.py), each
with a fresh profile, one after another in every round (so drift on the machine hits them
alike), after one unrecorded round that warms the page cache and GStreamer's plugin registry for
all of them.

  start-up   exec to the page's load event reaching the fixture
  UI / web   resident set now (VmRSS) and its peak (VmHWM) of the UI process and of the web
             process showing the page (the browser and its renderer for Chromium)
  PSS        proportional set size summed over every process of the program (smaps_rollup), so
             that libraries shared between its processes count once
  idle       over the `--idle` seconds after the load (nothing on the page moves): the CPU time
             (utime + stime) of every process of the program, as a share of one core, and its
             context switches a second (voluntary + involuntary, summed over every thread of
             every process: each is a wake-up of the program); over all the runs' idle periods
             together, not a median, as CPU time comes in clock ticks

Memory is read twice: just after the load event and again after the processes have been idle
(`--idle` seconds, 60 by default; a quick run may shorten it).

  python3 bench/startup.py [--runs 5] [--idle 60] [--program build/test/src/corvel] [--json]
                           [--only corvel,MiniBrowser] [--compare main=../main/build/test/src/corvel]

With --json the last line printed is one JSON object with every median and ratio.
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "engine"))

import harness  # noqa: E402
from server import page_with  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
CHROMIUM = "/usr/bin/chromium"
SETTLE_S = 1.0  # after the load event, before the first reading
# The page area of all three, as bench/first_frame.py gives it.
SCREEN = "1024x816x24"
CHROMIUM_WINDOW = ["--window-size=1024,791", "--window-position=0,0"]
BUS_MARK = "CORVEL_STARTUP_BUS"

# (figure, program, reference, goal): the ratios the program is held to.
RATIOS = (
    ("start-up vs MiniBrowser", "startup_ms", "MiniBrowser", 0.80),
    ("start-up vs chromium", "startup_ms", "chromium", 0.85),
    ("UI process RSS vs MiniBrowser", "ui_rss", "MiniBrowser", 1.00),
    ("web process RSS vs MiniBrowser", "web_rss", "MiniBrowser", 1.00),
    ("total PSS vs chromium", "pss", "chromium", 0.60),
)
# The same for the idle period: (figure, key, unit, reference, goal).
IDLE_RATIOS = (
    ("idle CPU vs MiniBrowser", "cpu_pct", "%", "MiniBrowser", 1.50),
    ("idle wake-ups vs MiniBrowser", "switches_s", "/s", "MiniBrowser", 1.50),
)
TICKS_S = os.sysconf("SC_CLK_TCK")


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()


def processes_of(leader):
    """Every process descended from `leader` or in its session (helpers that were re-parented)."""
    parents, found = {}, set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = stat_fields(entry)
        except OSError:
            continue
        pid = int(entry)
        parents[pid] = int(fields[1])
        if int(fields[3]) == leader:  # the session id: the program was started as its leader
            found.add(pid)
    changed = True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if pid not in found and (parent in found or parent == leader):
                found.add(pid)
                changed = True
    found.add(leader)
    return sorted(p for p in found if os.path.exists(f"/proc/{p}"))


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def status_kib(pid, field):
    for line in read_text(f"/proc/{pid}/status").splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def pss_kib(pid):
    for line in read_text(f"/proc/{pid}/smaps_rollup").splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


def is_web_process(pid):
    if read_text(f"/proc/{pid}/comm").strip().startswith("WebKitWebProces"):
        return True
    # Chromium rewrites its children's command lines into one space-separated string.
    return "--type=renderer" in re.split(r"[\0 ]", read_text(f"/proc/{pid}/cmdline"))


def ui_process(leader):
    """The UI process: the one started (a launcher script execs the browser, keeping the id)."""
    return leader


def reading(leader):
    """UI and web process resident sets (KiB), and the PSS of all the program's processes."""
    pids = processes_of(leader)
    ui = ui_process(leader)
    webs = [p for p in pids if is_web_process(p)]
    # The web process showing the page is the biggest one (Chromium may keep a spare renderer).
    web = max(webs, key=lambda p: status_kib(p, "VmRSS"), default=None)
    return {
        "ui_rss": status_kib(ui, "VmRSS"), "ui_hwm": status_kib(ui, "VmHWM"),
        "web_rss": status_kib(web, "VmRSS") if web else 0,
        "web_hwm": status_kib(web, "VmHWM") if web else 0,
        "pss": sum(pss_kib(p) for p in pids), "processes": len(pids),
    }


def activity(leader):
    """Per process of the program: (CPU seconds so far, {thread: its context switches so far})."""
    found = {}
    for pid in processes_of(leader):
        try:
            fields = stat_fields(pid)  # utime and stime count the process's ended threads too
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        switches = {}
        for task in tasks:
            for line in read_text(f"/proc/{pid}/task/{task}/status").splitlines():
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    switches[task] = switches.get(task, 0) + int(line.split()[1])
        found[pid] = ((int(fields[11]) + int(fields[12])) / TICKS_S, switches)
    return found


def idle_activity(before, after, seconds):
    """CPU seconds and context switches between two activity() readings `seconds` apart, thread
    by thread (a thread that ended meanwhile takes its count with it; one started counts from 0)."""
    cpu = switches = 0
    for pid, (cpu_after, threads_after) in after.items():
        cpu_before, threads_before = before.get(pid, (0, {}))  # a process started meanwhile
        cpu += cpu_after - cpu_before
        switches += sum(count - threads_before.get(task, 0)
                        for task, count in threads_after.items())
    return {"cpu_s": cpu, "switches": switches, "seconds": seconds}


def idle_figures(runs):
    """CPU (% of one core) and context switches a second over every run's idle period together:
    CPU time comes in clock ticks (10 ms), too coarse for one idle minute of a frugal program."""
    seconds = sum(r["seconds"] for r in runs)
    return {"cpu_pct": 100 * sum(r["cpu_s"] for r in runs) / seconds,
            "switches_s": sum(r["switches"] for r in runs) / seconds}


def one_run(display, fixture, command, home, idle, shared):
    env = display.env()
    env.pop(BUS_MARK, None)
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"), "LANG": "C.UTF-8",
                "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
                # GStreamer's plugin registry is a machine's, not a profile's: kept over the runs,
                # MiniBrowser (which starts GStreamer at once) does not rebuild it at every start.
                "GST_REGISTRY": os.path.join(shared, "gstreamer-registry.bin")})
    command = [part.replace("{home}", home) for part in command]
    before = len(fixture.report_values("loaded"))
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        arrived = fixture.wait_for(lambda: len(fixture.report_values("loaded")) > before, 60)
        elapsed = time.monotonic() - start
        if not arrived:
            raise RuntimeError("the page never loaded in " + command[0])
        time.sleep(SETTLE_S)
        result = {"startup_ms": elapsed * 1000, "load": reading(process.pid)}
        if idle > 0:
            before, began = activity(process.pid), time.monotonic()
            time.sleep(idle)
            after, seconds = activity(process.pid), time.monotonic() - began
            result["idle"] = reading(process.pid)
            result["activity"] = idle_activity(before, after, seconds)
        return result
    finally:
        for pid in reversed(processes_of(process.pid)):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        process.wait()


def test_app_url(program):
    """The web application address compiled into the test build next to `program`."""
    if "CORVEL_TEST_APP_URL" in os.environ:
        return os.environ["CORVEL_TEST_APP_URL"].rstrip("/")
    cache = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(program))),
                         "CMakeCache.txt")
    for line in read_text(cache).splitlines():
        if line.startswith("CORVEL_TEST_APP_URL:"):
            return line.split("=", 1)[1].rstrip("/")
    return harness.APP


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=60.0,
                        help="seconds idle before the second memory reading (0: none)")
    parser.add_argument("--program", default=harness.PROGRAM)
    parser.add_argument("--only", default="corvel,MiniBrowser,chromium",
                        help="comma-separated programs to run")
    parser.add_argument("--compare", action="append", default=[], metavar="LABEL=PATH",
                        help="another build of the program to run in the same rounds (a column "
                             "of its own, e.g. the main branch's), built for the same address")
    parser.add_argument("--json", action="store_true", help="end with one JSON line")
    args = parser.parse_args()
    if not os.environ.get(BUS_MARK):
        # One session bus for the whole run: without one, GLib and GTK programs would run
        # `dbus-launch --autolaunch` at every start.
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable,
                                        os.path.abspath(__file__)] + sys.argv[1:],
                   dict(os.environ, **{BUS_MARK: "1"}))

    app = test_app_url(args.program)
    app_port = int(app.rsplit(":", 1)[1])
    harness.fixture_server.make_certificate(harness.CERTIFICATE, harness.KEY)
    page = page_with("window.addEventListener('load', function () { report('loaded', '1'); });",
                     "<h1>Corvel start-up bench</h1><p>A small local page.</p>")
    commands = {
        "corvel": [args.program],
        "MiniBrowser": [MINIBROWSER, "--ignore-tls-errors", app + "/"],
        # A fresh profile each run; root needs --no-sandbox; no GPU under Xvfb.
        "chromium": [CHROMIUM, "--app=" + app + "/", "--user-data-dir={home}/chromium",
                     "--ignore-certificate-errors", "--no-first-run",
                     "--no-default-browser-check", "--disable-gpu", "--no-sandbox",
                     "--password-store=basic"] + CHROMIUM_WINDOW,
    }
    for extra in args.compare:
        label, _, path = extra.partition("=")
        commands[label] = [path]
    chosen = [name for name in args.only.split(",") if name] + [
        extra.partition("=")[0] for extra in args.compare]
    results = {name: [] for name in chosen}
    load_before = os.getloadavg()[0]
    shared = tempfile.mkdtemp(prefix="corvel-bench-shared-")
    with harness.Display(size=SCREEN) as display, harness.fixture_server.Fixture(
            harness.CERTIFICATE, harness.KEY, app_port, app_port + 1) as fixture:
        fixture.page("/", page)
        # One round unrecorded: files in the page cache and the shared registry for every program.
        for run in range(args.runs + 1):
            for name in chosen:  # alternate, so drift hits every program alike
                home = tempfile.mkdtemp(prefix="corvel-bench-")
                try:
                    result = one_run(display, fixture, commands[name], home,
                                     args.idle if run else 0, shared)
                    if run:
                        results[name].append(result)
                finally:
                    shutil.rmtree(home, True)
    shutil.rmtree(shared, True)
    load_after = os.getloadavg()[0]

    def median(name, phase, key):
        if phase is None:
            return statistics.median(r[key] for r in results[name])
        return statistics.median(r[phase][key] for r in results[name])

    phases = ["load"] + (["idle"] if args.idle > 0 else [])
    medians = {name: {"startup_ms": median(name, None, "startup_ms"),
                      **{phase: {key: median(name, phase, key) for key in results[name][0][phase]}
                         for phase in phases}}
               for name in chosen}
    if args.idle > 0:
        for name in chosen:
            medians[name]["activity"] = idle_figures([r["activity"] for r in results[name]])

    width = 14
    print(f"{'':24}" + "".join(f"{name:>{width}}" for name in chosen))
    print(f"{'start-up (ms)':24}" + "".join(f"{medians[n]['startup_ms']:>{width}.0f}"
                                            for n in chosen))
    for phase in phases:
        label = "after load" if phase == "load" else f"after {args.idle:g} s idle"
        print(label)
        for key, title in (("ui_rss", "UI VmRSS"), ("ui_hwm", "UI VmHWM"), ("web_rss", "web VmRSS"),
                           ("web_hwm", "web VmHWM"), ("pss", "PSS, all processes")):
            print(f"  {title + ' (MiB)':22}" + "".join(
                f"{medians[n][phase][key] / 1024:>{width}.1f}" for n in chosen))
        print(f"  {'processes':22}" + "".join(f"{medians[n][phase]['processes']:>{width}.0f}"
                                              for n in chosen))
    if args.idle > 0:
        print(f"over {args.idle:g} s idle (all runs together)")
        print(f"  {'CPU (% of a core)':22}" + "".join(
            f"{medians[n]['activity']['cpu_pct']:>{width}.2f}" for n in chosen))
        print(f"  {'context switches / s':22}" + "".join(
            f"{medians[n]['activity']['switches_s']:>{width}.1f}" for n in chosen))

    ratios = []
    if "corvel" in medians:
        for figure, key, reference, goal in RATIOS:
            if reference not in medians:
                continue
            for phase in ([None] if key == "startup_ms" else phases):
                ours = medians["corvel"][key] if phase is None else medians["corvel"][phase][key]
                theirs = (medians[reference][key] if phase is None
                          else medians[reference][phase][key])
                name = figure if phase in (None, "load") else figure + " (idle)"
                ratios.append({"figure": name, "value": ours, "reference": theirs,
                               "ratio": ours / theirs if theirs else float("inf"), "goal": goal,
                               "unit": "ms" if phase is None else "KiB"})
        for figure, key, unit, reference, goal in IDLE_RATIOS if args.idle > 0 else ():
            if reference not in medians:
                continue
            ours = medians["corvel"]["activity"][key]
            theirs = medians[reference]["activity"][key]
            # Both at nothing at all (no clock tick in the whole idle time) is a tie.
            ratio = ours / theirs if theirs else (1.0 if not ours else float("inf"))
            ratios.append({"figure": figure, "value": ours, "reference": theirs, "ratio": ratio,
                           "goal": goal, "unit": unit})
        print()
        print(f"{'ratio':38}{'value':>10}{'reference':>11}{'ratio':>8}  goal")
        for r in ratios:
            unit, scale = ("MiB", 1 / 1024) if r["unit"] == "KiB" else (r["unit"], 1)
            print(f"{r['figure']:38}{r['value'] * scale:>8.2f}{unit:>3}"
                  f"{r['reference'] * scale:>9.2f}{unit:>3}{r['ratio']:>8.2f}  <= {r['goal']:.2f}")
    print(f"(medians of {args.runs} runs each, alternating; load {load_before:.2f} before, "
          f"{load_after:.2f} after, on {os.cpu_count()} cores)")
    if args.json:
        print(json.dumps({"runs": args.runs, "idle_s": args.idle, "medians": medians,
                          "ratios": ratios, "load": [load_before, load_after]}))


if __name__ == "__main__":
    main()
