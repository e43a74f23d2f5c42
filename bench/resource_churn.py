#!/usr/bin/env python3
"""The cost of making and releasing shell resources, and whether their memory comes back.

A page of the loopback HTTPS fixture, in the test build of the program under Xvfb, runs cycles of:
a 32x32 RGBA image (plugin:image|new), two menu items and a menu holding them (plugin:menu|new),
then plugin:resources|close on all four: eight bridge round trips. Beside each batch of cycles it
runs a batch of the reference, eight round trips of plugin:app|version (which makes nothing), so
drift hits both alike. Time per cycle is the median over batches. Memory is the resident set
(VmRSS) of the program's own process (not its web process): after a warm-up, after all cycles and
after a short settle.

  python3 bench/resource_churn.py [--cycles 10000] [--batch 250] [--warmup 500] [--settle 5]
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))

import harness  # noqa: E402
from server import page_with  # noqa: E402

ROUND_TRIPS = 8  # per cycle, in the churn and in the reference alike

PAGE = """
var shell = window.__corvelShell;
var CYCLES = %(cycles)d, BATCH = %(batch)d, WARMUP = %(warmup)d;
var rgba = [];
for (var i = 0; i < 32 * 32; i++) rgba.push(i & 255, (i >> 5) & 255, 128, 255);
function invoke(command, args) { return shell.invoke(command, args); }
function close(rid) { return invoke('plugin:resources|close', {rid: rid}); }
async function churn() {
  var image = await invoke('plugin:image|new', {rgba: rgba, width: 32, height: 32});
  var first = await invoke('plugin:menu|new', {kind: 'MenuItem', options: {text: 'First'}});
  var second = await invoke('plugin:menu|new', {kind: 'MenuItem', options: {text: 'Second'}});
  var menu = await invoke('plugin:menu|new',
                          {kind: 'Menu', options: {items: [first.rid, second.rid]}});
  await close(menu.rid);
  await close(first.rid);
  await close(second.rid);
  await close(image);
}
async function reference() {
  for (var i = 0; i < %(trips)d; i++) await invoke('plugin:app|version');
}
async function timed(cycle, count) {
  var start = performance.now();
  for (var i = 0; i < count; i++) await cycle();
  return performance.now() - start;
}
// Blocks until the bench has read what it wants at this point.
function step(name) { return fetch('/step?at=' + name).then(function (r) { return r.text(); }); }
(async function () {
  try {
    await timed(churn, WARMUP);
    await timed(reference, WARMUP);
    await step('warm');
    for (var done = 0; done < CYCLES; done += BATCH) {
      var count = Math.min(BATCH, CYCLES - done);
      var ours = await timed(churn, count);
      var theirs = await timed(reference, count);
      await report('batch', JSON.stringify({count: count, churn: ours, reference: theirs}));
    }
    await step('done');
  } catch (error) {
    report('failed', String(error && error.message || error));
  }
})();
"""


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for process {pid}")


class Steps:
    """/step?at=<name> answers only once the bench released that point."""

    def __init__(self):
        self.lock = threading.Condition()
        self.reached = set()
        self.released = set()

    def handle(self, request):
        name = request.path.split("at=", 1)[-1]
        with self.lock:
            self.reached.add(name)
            self.lock.notify_all()
            self.lock.wait_for(lambda: name in self.released)
        return 200, {}, "go"

    def wait(self, name, program, fixture, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while name not in self.reached:
                failed = fixture.report_values("failed")
                if failed:
                    raise RuntimeError("the page failed: " + failed[0])
                if program.process.poll() is not None:
                    raise RuntimeError("the program ended: " + program.stderr()[-2000:])
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise RuntimeError(f"the page never reached '{name}'")
                self.lock.wait(min(remaining, 1.0))

    def release(self, name):
        with self.lock:
            self.released.add(name)
            self.lock.notify_all()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cycles", type=int, default=10000)
    parser.add_argument("--batch", type=int, default=250)
    parser.add_argument("--warmup", type=int, default=500)
    parser.add_argument("--settle", type=float, default=5.0, help="seconds")
    parser.add_argument("--timeout", type=float, default=1800.0, help="seconds for all cycles")
    parser.add_argument("--program", default=harness.PROGRAM)
    args = parser.parse_args()

    harness.fixture_server.make_certificate(harness.CERTIFICATE, harness.KEY)
    page = page_with(PAGE % {"cycles": args.cycles, "batch": args.batch, "warmup": args.warmup,
                             "trips": ROUND_TRIPS}, "<h1>Corvel resource churn bench</h1>")
    steps = Steps()
    home = tempfile.mkdtemp(prefix="corvel-bench-")
    try:
        with harness.Display() as display, harness.SessionBus(display) as bus, \
                harness.fixture_server.Fixture(harness.CERTIFICATE, harness.KEY,
                                               harness.APP_PORT, harness.SITE_PORT) as fixture:
            fixture.page("/", page)
            fixture.handler("/step", steps.handle)
            program = harness.Program(display, home, extra_env={
                "DBUS_SESSION_BUS_ADDRESS": bus.address}, program=args.program)
            try:
                steps.wait("warm", program, fixture, 600)
                rss = {"start": rss_kib(program.process.pid)}
                steps.release("warm")
                steps.wait("done", program, fixture, args.timeout)
                rss["after"] = rss_kib(program.process.pid)
                steps.release("done")
                time.sleep(args.settle)
                rss["settled"] = rss_kib(program.process.pid)
                failed = fixture.report_values("failed")
                if failed:
                    raise RuntimeError("the page failed: " + failed[0])
                batches = [json.loads(v) for v in fixture.report_values("batch")]
            finally:
                steps.release("warm")
                steps.release("done")
                program.stop()
    finally:
        shutil.rmtree(home, True)

    churn = statistics.median(b["churn"] / b["count"] for b in batches)
    reference = statistics.median(b["reference"] / b["count"] for b in batches)
    cycles = sum(b["count"] for b in batches)
    print(f"{'per cycle (' + str(ROUND_TRIPS) + ' round trips)':30}{'churn':>10}{'reference':>12}"
          f"{'ratio':>8}")
    print(f"{'time':30}{churn * 1000:8.0f}us{reference * 1000:10.0f}us{churn / reference:8.2f}")
    print()
    start = rss["start"]
    print(f"{'UI process RSS':30}{'MiB':>10}{'vs start':>12}")
    for label, key in (("after warm-up", "start"), (f"after {cycles} cycles", "after"),
                       (f"after {args.settle:g} s settle", "settled")):
        print(f"{label:30}{rss[key] / 1024:10.1f}{rss[key] / start:12.3f}")
    back = rss["settled"] <= start * 1.05
    print(f"RSS back within 5% of the start: {'yes' if back else 'NO'}")
    print(f"(medians of {len(batches)} batches of {args.batch} cycles, churn and reference "
          f"alternating; warm-up {args.warmup} cycles of each)")


if __name__ == "__main__":
    main()
