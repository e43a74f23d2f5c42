#!/usr/bin/env python3
"""Cold start and peak memory of the program beside WebKitGTK's MiniBrowser, in one run.

Both load the same small page from the loopback HTTPS fixture under one Xvfb. Start-up is the time
from exec to the page's load event reaching the fixture; memory is the peak resident set (VmHWM) of
the UI process and of its web process, read just before the process is stopped.

  python3 bench/startup.py [--runs 5] [--program build/test/src/corvel]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))

import harness  # noqa: E402
from server import page_with  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except OSError:
            continue
    return found


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        current = todo.pop()
        for child in children(current):
            out.append(child)
            todo.append(child)
    return out


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(display, fixture, command, home):
    env = display.env()
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"), "LANG": "C.UTF-8",
                "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
    before = len(fixture.report_values("loaded"))
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        arrived = fixture.wait_for(lambda: len(fixture.report_values("loaded")) > before, 60)
        elapsed = time.monotonic() - start
        if not arrived:
            raise RuntimeError("the page never loaded in " + command[0])
        time.sleep(1.0)  # let the processes settle before reading their peaks
        ui = peak_kib(process.pid)
        web = max((peak_kib(p) for p in descendants(process.pid)
                   if name_of(p).startswith("WebKitWebProces")), default=0)
        return elapsed, ui, web
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--program", default=harness.PROGRAM)
    args = parser.parse_args()

    harness.fixture_server.make_certificate(harness.CERTIFICATE, harness.KEY)
    page = page_with("window.addEventListener('load', function () { report('loaded', '1'); });",
                     "<h1>Corvel start-up bench</h1><p>A small local page.</p>")
    results = {"corvel": [], "MiniBrowser": []}
    with harness.Display() as display, harness.fixture_server.Fixture(
            harness.CERTIFICATE, harness.KEY, harness.APP_PORT, harness.SITE_PORT) as fixture:
        fixture.page("/", page)
        commands = {
            "corvel": [args.program],
            "MiniBrowser": [MINIBROWSER, "--ignore-tls-errors", harness.APP + "/"],
        }
        for run in range(args.runs):
            for name, command in commands.items():  # alternate, so drift hits both alike
                home = tempfile.mkdtemp(prefix="corvel-bench-")
                try:
                    results[name].append(one_run(display, fixture, command, home))
                finally:
                    shutil.rmtree(home, True)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print(f"{'':14}{'corvel':>12}{'MiniBrowser':>14}{'ratio':>8}")
    for label, index, unit, scale in (("start-up", 0, "ms", 1000), ("UI peak RSS", 1, "MiB", 1 / 1024),
                                      ("web peak RSS", 2, "MiB", 1 / 1024)):
        ours, theirs = median("corvel", index) * scale, median("MiniBrowser", index) * scale
        print(f"{label:14}{ours:10.0f}{unit:>3}{theirs:11.0f}{unit:>3}{ours / theirs:8.2f}")
    print(f"(medians of {args.runs} runs each, alternating)")


if __name__ == "__main__":
    main()
