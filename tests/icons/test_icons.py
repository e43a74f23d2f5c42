"""Checks of the committed icon files and of their generator (tools/gen_icons.py).

The PNG and ICO readers here are written independently of the generator's encoders, so a fault in
either side shows up as a mismatch.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

REPO = os.environ.get("CORVEL_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
ICONS = os.path.join(REPO, "icons")
GENERATOR = os.path.join(REPO, "tools", "gen_icons.py")

GENERATED = ("32x32.png", "128x128.png", "128x128@2x.png", "icon.ico", "default_window_icon.inc")
PNG_FILES = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))
ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)
BLUE = (36, 86, 230, 255)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_file(name):
    with open(os.path.join(ICONS, name), "rb") as f:
        return f.read()


class PngError(Exception):
    pass


def _unfilter(kind, line, prev, bpp):
    out = bytearray(line)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if kind == 0:
            pred = 0
        elif kind == 1:
            pred = a
        elif kind == 2:
            pred = b
        elif kind == 3:
            pred = (a + b) >> 1
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        else:
            raise PngError("unknown filter type %d" % kind)
        out[i] = (out[i] + pred) & 0xFF
    return bytes(out)


def decode_png(data):
    """Decodes an 8-bit RGBA, non-interlaced PNG. Returns (width, height, chunk names, pixels)."""
    if not data.startswith(PNG_SIGNATURE):
        raise PngError("no PNG signature")
    pos = len(PNG_SIGNATURE)
    chunks = []
    idat = bytearray()
    ihdr = None
    while pos < len(data):
        if pos + 8 > len(data):
            raise PngError("truncated chunk header")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc_at = pos + 8 + length
        if crc_at + 4 > len(data):
            raise PngError("truncated chunk %r" % kind)
        (crc,) = struct.unpack(">I", data[crc_at:crc_at + 4])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise PngError("bad CRC in chunk %r" % kind)
        chunks.append(kind.decode("ascii"))
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos = crc_at + 4
        if kind == b"IEND":
            break
    if pos != len(data):
        raise PngError("data after IEND")
    if ihdr is None:
        raise PngError("no IHDR")
    width, height, depth, colour, compression, filtering, interlace = ihdr
    if (depth, colour, compression, filtering, interlace) != (8, 6, 0, 0, 0):
        raise PngError("not 8-bit RGBA non-interlaced: %r" % (ihdr,))
    raw = zlib.decompress(bytes(idat))
    stride = width * 4
    if len(raw) != (stride + 1) * height:
        raise PngError("image data has %d bytes, expected %d" % (len(raw), (stride + 1) * height))
    pixels = bytearray()
    prev = bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        prev = _unfilter(raw[start], raw[start + 1:start + 1 + stride], prev, 4)
        pixels += prev
    return width, height, chunks, bytes(pixels)


def read_ico(data):
    """Returns the header fields and the directory entries of an .ico file."""
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    entries = []
    for i in range(count):
        fields = struct.unpack("<BBBBHHII", data[6 + 16 * i:6 + 16 * (i + 1)])
        entries.append(dict(zip(
            ("width", "height", "colours", "reserved", "planes", "bits", "length", "offset"),
            fields)))
    return reserved, kind, entries


def parse_inc(text):
    """Parses the window icon initialiser: // comments and comma-separated decimal values."""
    values = []
    for line in text.splitlines():
        line = line.split("//", 1)[0]
        values += [int(v) for v in line.replace(",", " ").split()]
    return values


def pixel(rgba, size, x, y):
    i = (y * size + x) * 4
    return tuple(rgba[i:i + 4])


class IconDesignMixin:
    """Appearance every rendering of the icon must have, whatever its size."""

    def assert_icon_design(self, rgba, size, label):
        self.assertEqual(len(rgba), size * size * 4, label)
        last = size - 1
        for x, y in ((0, 0), (last, 0), (0, last), (last, last)):
            self.assertEqual(pixel(rgba, size, x, y)[3], 0, "%s corner (%d,%d)" % (label, x, y))
        # Each rounded corner fades out: a partly transparent pixel within the corner block.
        block = max(3, size // 4)
        for cx, cy in ((0, 0), (size - block, 0), (0, size - block), (size - block, size - block)):
            alphas = [pixel(rgba, size, cx + dx, cy + dy)[3]
                      for dy in range(block) for dx in range(block)]
            self.assertTrue(any(0 < a < 255 for a in alphas),
                            "%s corner block at (%d,%d) has no soft edge" % (label, cx, cy))
        # The middle of every edge and the centre half of the square are opaque.
        mid = size // 2
        for x, y in ((mid, 0), (mid, last), (0, mid), (last, mid)):
            self.assertEqual(pixel(rgba, size, x, y)[3], 255, "%s edge (%d,%d)" % (label, x, y))
        for y in range(size // 4, size - size // 4):
            for x in range(size // 4, size - size // 4):
                self.assertEqual(pixel(rgba, size, x, y)[3], 255, "%s centre (%d,%d)" % (label, x, y))
        pixels = [pixel(rgba, size, x, y) for y in range(size) for x in range(size)]
        whites = [p for p in pixels if p[3] == 255 and min(p[:3]) >= 230]
        blues = [p for p in pixels if p == BLUE]
        self.assertGreater(len(whites), 0, "%s has no white check mark" % label)
        self.assertGreater(len(blues), len(whites), "%s is not mostly blue" % label)
        # Every opaque pixel is a blend of the blue and white only.
        for p in pixels:
            if p[3] == 0:
                continue
            self.assertTrue(36 <= p[0] <= 255 and 86 <= p[1] <= 255 and 230 <= p[2] <= 255,
                            "%s has a foreign colour %r" % (label, p))


class RegenerationTest(unittest.TestCase):
    def test_regenerated_files_match_the_committed_ones(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out")
            subprocess.run([sys.executable, GENERATOR, out], check=True)
            self.assertEqual(sorted(os.listdir(out)), sorted(GENERATED))
            for name in GENERATED:
                with self.subTest(file=name):
                    with open(os.path.join(out, name), "rb") as f:
                        fresh = f.read()
                    self.assertTrue(fresh == read_file(name),
                                    "%s differs from a fresh run of tools/gen_icons.py; "
                                    "regenerate the icons" % name)

    def test_missing_or_extra_arguments_are_refused(self):
        for args in ([], ["a", "b"]):
            with self.subTest(args=args), tempfile.TemporaryDirectory() as tmp:
                result = subprocess.run([sys.executable, GENERATOR, *args], cwd=tmp,
                                        capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("usage", result.stderr)
                self.assertEqual(os.listdir(tmp), [])


class PngFilesTest(IconDesignMixin, unittest.TestCase):
    def test_packaging_pngs(self):
        for name, size in PNG_FILES:
            with self.subTest(file=name):
                width, height, chunks, rgba = decode_png(read_file(name))
                self.assertEqual((width, height), (size, size))
                self.assertEqual(chunks[0], "IHDR")
                self.assertEqual(chunks[-1], "IEND")
                self.assertEqual(set(chunks[1:-1]), {"IDAT"}, "no metadata chunks expected")
                self.assert_icon_design(rgba, size, name)


class IconGroupTest(IconDesignMixin, unittest.TestCase):
    def setUp(self):
        self.data = read_file("icon.ico")
        self.reserved, self.kind, self.entries = read_ico(self.data)

    def test_header_and_directory(self):
        self.assertEqual((self.reserved, self.kind), (0, 1))
        self.assertEqual(len(self.entries), len(ICO_SIZES))
        for entry, size in zip(self.entries, ICO_SIZES):
            with self.subTest(size=size):
                stored = 0 if size == 256 else size
                self.assertEqual((entry["width"], entry["height"]), (stored, stored))
                self.assertEqual((entry["colours"], entry["reserved"]), (0, 0))
                self.assertEqual((entry["planes"], entry["bits"]), (1, 32))

    def test_image_ranges_tile_the_file(self):
        expected_offset = 6 + 16 * len(self.entries)
        for entry in self.entries:
            self.assertEqual(entry["offset"], expected_offset)
            self.assertGreater(entry["length"], 0)
            expected_offset += entry["length"]
        self.assertEqual(expected_offset, len(self.data))

    def test_every_image_is_a_png_of_its_size(self):
        for entry, size in zip(self.entries, ICO_SIZES):
            with self.subTest(size=size):
                image = self.data[entry["offset"]:entry["offset"] + entry["length"]]
                self.assertTrue(image.startswith(PNG_SIGNATURE))
                width, height, _, rgba = decode_png(image)
                self.assertEqual((width, height), (size, size))
                self.assert_icon_design(rgba, size, "icon.ico %d px" % size)

    def test_images_match_the_other_renderings(self):
        images = {}
        for entry, size in zip(self.entries, ICO_SIZES):
            images[size] = decode_png(
                self.data[entry["offset"]:entry["offset"] + entry["length"]])[3]
        for name, size in PNG_FILES:
            with self.subTest(file=name):
                self.assertTrue(decode_png(read_file(name))[3] == images[size],
                                "%s differs from the %d px image of icon.ico" % (name, size))
        window_icon = bytes(parse_inc(read_file("default_window_icon.inc").decode("ascii")))
        self.assertTrue(window_icon == images[16],
                        "the window icon differs from the 16 px image of icon.ico")


class WindowIconTest(IconDesignMixin, unittest.TestCase):
    def setUp(self):
        self.values = parse_inc(read_file("default_window_icon.inc").decode("ascii"))

    def test_holds_1024_byte_values(self):
        self.assertEqual(len(self.values), 1024)
        self.assertTrue(all(0 <= v <= 255 for v in self.values),
                        "values out of byte range: %r" % [v for v in self.values if not 0 <= v <= 255])

    def test_design(self):
        self.assertEqual(len(self.values), 1024)
        rgba = bytes(self.values)
        self.assert_icon_design(rgba, 16, "window icon")
        # The rounding's edge pixels next to each corner are partly transparent.
        for x, y in ((1, 0), (0, 1), (14, 0), (15, 1), (0, 14), (1, 15), (15, 14), (14, 15)):
            alpha = pixel(rgba, 16, x, y)[3]
            self.assertTrue(0 < alpha < 255, "edge pixel (%d,%d) has alpha %d" % (x, y, alpha))


if __name__ == "__main__":
    unittest.main()
