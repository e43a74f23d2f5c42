#!/usr/bin/env python3
"""The bridge under load, in the test build of the program under Xvfb against the loopback fixture.

A fixture page times, with performance.now():
- a 32 MiB string argument round trip (plugin:path|basename of a path without separators, which
  answers the same text), checked to come back exact;
- plugin:image|from_bytes of a 32 MiB PNG (stored, uncompressed) fetched from the fixture;
- 2,000 calls of plugin:app|version issued at once until all are answered (calls/s);
- plugin:menu|new of a Menu with 1,000 and with 20,000 items made in place (linear when the time
  per item stays the same).
The program's own resident set is sampled during the big calls; the peak over its resident set
before each is given against the argument's size.

  python3 bench/bridge_load.py [--json] [--program build/test/src/corvel]
"""

import argparse
import json
import os
import shutil
import struct
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))

import harness  # noqa: E402
from server import page_with  # noqa: E402

MIB = 1 << 20
BIG = 32 * MIB

PAGE = r"""
var shell = window.__corvelShell;
function step(name) { return fetch('/step?at=' + name).then(function (r) { return r.text(); }); }
async function timed(f) { var t = performance.now(); var v = await f(); return [performance.now() - t, v]; }
(async function () {
  try {
    var figures = {};
    await shell.invoke('plugin:app|version');
    var text = 'x'.repeat(%(big)d - 1) + 'y';
    await step('string');
    var [ms, answer] = await timed(() => shell.invoke('plugin:path|basename', {path: text}));
    figures.string_ms = ms;
    figures.string_exact = answer === text;
    await step('string-done');
    answer = null; text = null;
    var png = new Uint8Array(await (await fetch('/big.png')).arrayBuffer());
    var bytes = Array.from(png);
    png = null;
    await step('image');
    var [ims, rid] = await timed(() => shell.invoke('plugin:image|from_bytes', {bytes: bytes}));
    figures.image_ms = ims;
    figures.image_bytes = bytes.length;
    figures.image_size = await shell.invoke('plugin:image|size', {rid: rid});
    await shell.invoke('plugin:resources|close', {rid: rid});
    await step('image-done');
    bytes = null;
    for (var round = 0; round < 5; round++) {
      var calls = [];
      var [pms] = await timed(() => {
        for (var i = 0; i < 2000; i++) calls.push(shell.invoke('plugin:app|version'));
        return Promise.all(calls);
      });
      (figures.pipelined_ms = figures.pipelined_ms || []).push(pms);
    }
    for (var count of [1000, 20000, 1000, 20000]) {
      var items = [];
      for (var i = 0; i < count; i++) items.push({kind: 'MenuItem', text: 'Item ' + i});
      var [mms, menu] = await timed(() => shell.invoke('plugin:menu|new',
                                                      {kind: 'Menu', options: {items: items}}));
      (figures['menu_' + count + '_ms'] = figures['menu_' + count + '_ms'] || []).push(mms);
      await shell.invoke('plugin:resources|close', {rid: menu.rid});
    }
    await report('figures', JSON.stringify(figures));
  } catch (error) {
    report('failed', String(error && error.message || error));
  }
})();
"""


def big_png(size_limit):
    """A PNG of RGBA pixels with stored (uncompressed) deflate blocks, just under `size_limit`."""
    width = 2048
    height = (size_limit - 4096) // (1 + 4 * width) - 8
    row = bytes([0]) + bytes(range(256)) * (4 * width // 256)
    raw = row * height
    data = zlib.compress(raw, 0)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", data) + chunk(b"IEND", b""))
    assert len(png) <= size_limit, len(png)
    return png, width, height


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for process {pid}")


class Steps:
    """/step?at=<name> answers at once and notes the time; a sampler follows the RSS between."""

    def __init__(self):
        self.lock = threading.Condition()
        self.reached = []

    def handle(self, request):
        name = request.path.split("at=", 1)[-1]
        with self.lock:
            self.reached.append(name)
            self.lock.notify_all()
        return 200, {}, "go"

    def last(self):
        with self.lock:
            return self.reached[-1] if self.reached else None


def run(program_path, timeout):
    harness.fixture_server.make_certificate(harness.CERTIFICATE, harness.KEY)
    png, width, height = big_png(BIG)
    page = page_with(PAGE % {"big": BIG}, "<h1>Corvel bridge load bench</h1>")
    steps = Steps()
    home = tempfile.mkdtemp(prefix="corvel-bench-")
    peaks = {}
    try:
        with harness.Display() as display, harness.SessionBus(display) as bus, \
                harness.fixture_server.Fixture(harness.CERTIFICATE, harness.KEY,
                                               harness.APP_PORT, harness.SITE_PORT) as fixture:
            fixture.page("/", page)
            fixture.page("/big.png", png, headers={"Content-Type": "image/png"})
            fixture.handler("/step", steps.handle)
            program = harness.Program(display, home, extra_env={
                "DBUS_SESSION_BUS_ADDRESS": bus.address}, program=program_path)
            try:
                deadline = time.monotonic() + timeout
                while True:
                    failed = fixture.report_values("failed")
                    if failed:
                        raise RuntimeError("the page failed: " + failed[0])
                    figures = fixture.report_values("figures")
                    if figures:
                        break
                    if program.process.poll() is not None:
                        raise RuntimeError("the program ended: " + program.stderr()[-2000:])
                    if time.monotonic() > deadline:
                        raise RuntimeError("the page did not finish in time")
                    at = steps.last()
                    if at in ("string", "image"):
                        rss = rss_kib(program.process.pid)
                        base = peaks.setdefault(at, {"base": rss, "peak": rss})
                        base["peak"] = max(base["peak"], rss)
                    time.sleep(0.002)
            finally:
                program.stop()
    finally:
        shutil.rmtree(home, True)
    result = json.loads(figures[0])
    result["image_expected"] = {"width": width, "height": height}
    result["memory"] = {k: (v["peak"] - v["base"]) * 1024 / BIG for k, v in peaks.items()}
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=harness.PROGRAM)
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    args = parser.parse_args()
    figures = run(args.program, args.timeout)
    if args.json:
        print(json.dumps(figures))
        return
    print(json.dumps(figures, indent=1))


if __name__ == "__main__":
    main()
