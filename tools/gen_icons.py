#!/usr/bin/env python3
"""Generates Corvel's icons: a blue rounded square bearing a white check mark.

Usage: python3 tools/gen_icons.py OUTDIR

Writes into OUTDIR:
  32x32.png, 128x128.png, 128x128@2x.png  packaging icons (RGBA, 8 bits a channel)
  icon.ico                                 Windows application icon: 16, 24, 32, 48, 64, 128 and
                                           256 px, 32 bits a pixel, every image stored as PNG
  default_window_icon.inc                  the 16 x 16 RGBA pixels (1,024 bytes, rows top to bottom)
                                           as a comma-separated list for a C++ array initialiser

Only the standard library is used and the output carries no timestamps or metadata, so the same
input gives the same bytes on every run. Pixels are computed with integer coverage counts over a
fixed supersampling grid; compression is zlib at a fixed level.
"""

import os
import struct
import sys
import zlib

BLUE = (36, 86, 230)
WHITE = (255, 255, 255)

# Geometry in units of the icon's side length.
CORNER_RADIUS = 0.22
CHECK_POINTS = ((0.25, 0.53), (0.42, 0.70), (0.76, 0.32))
CHECK_HALF_WIDTH = 0.062

ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)
PNG_FILES = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))
WINDOW_ICON_SIZE = 16
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ZLIB_LEVEL = 9


def _samples_per_axis(size):
    """Supersampling grid per pixel axis; small icons get a finer grid."""
    if size <= 32:
        return 16
    if size <= 64:
        return 8
    return 4


def _in_rounded_square(x, y, size, radius):
    """True if (x, y) lies in the square [0, size]^2 with corners rounded by radius."""
    if x < 0.0 or y < 0.0 or x > size or y > size:
        return False
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    dx = x - cx
    dy = y - cy
    return dx * dx + dy * dy <= radius * radius


def _segment_distance_sq(x, y, seg):
    ax, ay, bx, by, len_sq = seg
    t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / len_sq
    t = min(max(t, 0.0), 1.0)
    dx = x - (ax + t * (bx - ax))
    dy = y - (ay + t * (by - ay))
    return dx * dx + dy * dy


def _check_distance_sq(x, y, segments):
    return min(_segment_distance_sq(x, y, seg) for seg in segments)


def render(size):
    """Returns the icon as size*size*4 bytes of RGBA (straight alpha), rows top to bottom."""
    radius = CORNER_RADIUS * size
    half_width = CHECK_HALF_WIDTH * size
    hw_sq = half_width * half_width
    points = [(px * size, py * size) for px, py in CHECK_POINTS]
    segments = []
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        segments.append((ax, ay, bx, by, (bx - ax) ** 2 + (by - ay) ** 2))

    n = _samples_per_axis(size)
    offsets = [(k + 0.5) / n for k in range(n)]
    total = n * n
    # A pixel whose centre is farther than this from the stroke's edge lies wholly on one side.
    pixel_reach = 0.71
    far_sq = (half_width + pixel_reach) ** 2
    near_sq = max(half_width - pixel_reach, 0.0) ** 2

    out = bytearray()
    for py in range(size):
        for px in range(size):
            # Fast paths for pixels that lie wholly inside one region.
            interior = (radius <= px and px + 1 <= size - radius) or (
                radius <= py and py + 1 <= size - radius)
            if interior:
                d_sq = _check_distance_sq(px + 0.5, py + 0.5, segments)
                if d_sq >= far_sq:
                    out += bytes((*BLUE, 255))
                    continue
                if half_width > pixel_reach and d_sq <= near_sq:
                    out += bytes((*WHITE, 255))
                    continue

            blue = 0
            white = 0
            for oy in offsets:
                y = py + oy
                for ox in offsets:
                    x = px + ox
                    if not _in_rounded_square(x, y, size, radius):
                        continue
                    if _check_distance_sq(x, y, segments) <= hw_sq:
                        white += 1
                    else:
                        blue += 1
            covered = blue + white
            if covered == 0:
                out += bytes(4)
                continue
            rgb = tuple((blue * b + white * w + covered // 2) // covered
                        for b, w in zip(BLUE, WHITE))
            alpha = (covered * 255 + total // 2) // total
            out += bytes((*rgb, alpha))
    return bytes(out)


def _png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_row(kind, row, prev, bpp):
    if kind == 0:
        return row
    out = bytearray(len(row))
    for i, value in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if kind == 1:
            pred = a
        elif kind == 2:
            pred = b
        elif kind == 3:
            pred = (a + b) // 2
        else:
            pred = _paeth(a, b, c)
        out[i] = (value - pred) & 0xFF
    return bytes(out)


def encode_png(width, height, rgba):
    """Encodes RGBA pixels as a PNG holding only IHDR, IDAT and IEND."""
    stride = width * 4
    if len(rgba) != stride * height:
        raise ValueError("pixel data does not match the image size")
    raw = bytearray()
    prev = bytes(stride)
    for y in range(height):
        row = rgba[y * stride:(y + 1) * stride]
        # Pick the filter with the smallest sum of signed residuals (the usual heuristic).
        best = None
        for kind in range(5):
            filtered = _filter_row(kind, row, prev, 4)
            score = sum(v if v < 128 else 256 - v for v in filtered)
            if best is None or score < best[0]:
                best = (score, kind, filtered)
        raw.append(best[1])
        raw += best[2]
        prev = row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + _png_chunk(b"IHDR", ihdr) +
            _png_chunk(b"IDAT", zlib.compress(bytes(raw), ZLIB_LEVEL)) + _png_chunk(b"IEND", b""))


def encode_ico(images):
    """Builds an icon group file from (size, png_bytes) pairs, every image stored as PNG."""
    header = struct.pack("<HHH", 0, 1, len(images))
    entries = bytearray()
    data = bytearray()
    offset = 6 + 16 * len(images)
    for size, png in images:
        if not 1 <= size <= 256:
            raise ValueError("icon images are 1 to 256 pixels square")
        dim = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + bytes(entries) + bytes(data)


def format_inc(rgba):
    """Formats bytes as a C++ initialiser list: 16 values (four pixels) a line."""
    lines = ["// Generated by tools/gen_icons.py; do not edit.",
             "// %d x %d RGBA, rows top to bottom." % (WINDOW_ICON_SIZE, WINDOW_ICON_SIZE)]
    for start in range(0, len(rgba), 16):
        lines.append(", ".join("%3d" % v for v in rgba[start:start + 16]) + ",")
    return "\n".join(lines) + "\n"


def generate(outdir):
    os.makedirs(outdir, exist_ok=True)
    pixels = {size: render(size) for size in ICO_SIZES}
    pngs = {size: encode_png(size, size, pixels[size]) for size in ICO_SIZES}
    files = {name: pngs[size] for name, size in PNG_FILES}
    files["icon.ico"] = encode_ico([(size, pngs[size]) for size in ICO_SIZES])
    files["default_window_icon.inc"] = format_inc(pixels[WINDOW_ICON_SIZE]).encode("ascii")
    for name, content in files.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(content)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: gen_icons.py OUTDIR\n")
        return 2
    generate(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
