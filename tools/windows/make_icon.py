#!/usr/bin/env python3
"""Draws the programs' icon, a tilted spiral of the sheet's four glows around a white core on
a dark tile,
and writes it as a Windows icon (16, 24, 32, 48 and 64 pixels as bitmaps, 256 as PNG).
Deterministic; run by hand when the drawing changes, the result is committed:

    python3 tools/windows/make_icon.py app/windows/dots.ico [PREVIEW.png]
"""
import math
import struct
import sys
import zlib

GLOWS = [(1.00, 0.47, 0.16), (0.24, 0.50, 1.00), (0.85, 0.25, 0.85), (0.85, 0.80, 0.42)]
SKY = (0.03, 0.035, 0.07)
CORNER = 0.3  # of the half width
SIZES = [16, 24, 32, 48, 64, 256]
ARMS = 3
PER_ARM = 9


def lights(size):
    """The glows as (x, y, radius, colour) in [-1, 1] coordinates, y down."""
    spread = max(0.11, 2.2 / size)  # small icons get fewer, larger glows
    per_arm = PER_ARM if size >= 48 else 5
    out = []
    for arm in range(ARMS):
        for k in range(per_arm):
            t = (k + 0.5) / per_arm
            r = 0.22 + 0.74 * t
            a = arm * 2 * math.pi / ARMS + 2.4 * t
            out.append((r * math.cos(a), 0.48 * r * math.sin(a), spread * (1.1 - 0.4 * t),
                        GLOWS[(arm * per_arm + k) % len(GLOWS)]))
    return out


def draw(size):
    """Rows of (r, g, b, a) bytes; the alpha is the tile's edge."""
    ss = 4
    glows = lights(size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    x = ((px + (sx + 0.5) / ss) / size) * 2 - 1
                    y = ((py + (sy + 0.5) / ss) / size) * 2 - 1
                    light = [0.0, 0.0, 0.0]
                    core = math.exp(-(x * x / 0.035 + y * y / 0.06))
                    for c in range(3):
                        light[c] += 2.5 * core
                    for gx, gy, gr, colour in glows:
                        d2 = ((x - gx) ** 2 + (y - gy) ** 2) / (gr * gr)
                        if d2 < 9:
                            w = 1.2 * math.exp(-d2)
                            for c in range(3):
                                light[c] += w * colour[c]
                    for c in range(3):
                        acc[c] += 1 - math.exp(-light[c])  # saturates softly, as light adds
            rgb = [v / (ss * ss) for v in acc]
            # The night-sky tile under the light: a square with rounded corners.
            inside = 0
            for sy in range(ss):
                for sx in range(ss):
                    x = abs(((px + (sx + 0.5) / ss) / size) * 2 - 1)
                    y = abs(((py + (sy + 0.5) / ss) / size) * 2 - 1)
                    qx, qy = max(x - (1 - CORNER), 0), max(y - (1 - CORNER), 0)
                    inside += qx * qx + qy * qy <= CORNER * CORNER
            alpha = inside / (ss * ss)
            row.append(tuple(round(255 * (SKY[c] + (1 - SKY[c]) * rgb[c])) for c in range(3)) +
                       (round(255 * alpha),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap(rows):
    """An icon's device-independent bitmap: the header (twice the height, for the mask), the
    32-bit pixels bottom-up in BGRA, then the 1-bit mask, all zero: the alpha decides."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_icon.py ICON.ico [PREVIEW.png]")
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append((size, png(rows) if size == 256 else bitmap(rows)))
        if size == 256 and len(sys.argv) == 3:
            with open(sys.argv[2], "wb") as f:
                f.write(png(rows))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


main()
