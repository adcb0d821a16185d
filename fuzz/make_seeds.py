#!/usr/bin/env python3
"""Writes the fuzzer's seed sheets into fuzz/seeds (committed; run again only to change them).

Small sheets of each kind the loader meets: RGBA, grey, palette with transparency, 16 bits
per channel, interlaced, a BMP, sizes each number form accepts or refuses, and a few broken
files. Pixels are soft glows with exact zeros around them, as in the real sheet."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def glow(x, y, w, h):
    fw = max(1, w // 4)
    f = min(3, x // fw)
    fx = ((x - f * fw) + 0.5) / fw * 2 - 1
    fy = (y + 0.5) / h * 2 - 1
    d = fx * fx + fy * fy
    if d >= 1:
        return (0, 0, 0, 0)
    v = (1 - d) ** 2 * 0.4
    tint = [(1, .5, .2), (.3, .6, 1), (.4, 1, .4), (1, .3, .9)][f]
    return tuple(round(c * v * 255) for c in tint) + (round(v * 255),)


def png(w, h, depth=8, colour=6, interlace=0, extra=b"", pixel=None):
    pixel = pixel or (lambda x, y: bytes(glow(x, y, w, h)))
    if interlace:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        raw = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(sx, w, dx))
                       for sx, sy, dx, dy in passes if sx < w for y in range(sy, h, dy))
    else:
        raw = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(w)) for y in range(h))
    header = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bmp(w, h):
    rows = b"".join(bytes(c for px in (glow(x, y, w, h)[2::-1] for x in range(w)) for c in px).ljust((w * 3 + 3) // 4 * 4, b"\0")
                    for y in reversed(range(h)))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def grey(w, h):
    return lambda x, y: bytes([glow(x, y, w, h)[3]])


def palette(w, h):
    plte = bytes([0, 0, 0] + [c for k in range(1, 16) for c in (k * 6, k * 4, k * 5)])
    trns = bytes([0] + [k * 6 for k in range(1, 16)])
    return chunk(b"PLTE", plte) + chunk(b"tRNS", trns), (lambda x, y: bytes([glow(x, y, w, h)[3] * 15 // 103]))


def main():
    os.makedirs(OUT, exist_ok=True)
    good = png(512, 2)
    extra, index = palette(16, 4)
    seeds = {
        "rgba-512x2.png": good,
        "rgba-512x16.png": png(512, 16),
        "rgba-8x4.png": png(8, 4),
        "rgb-12x3.png": png(12, 3, colour=2, pixel=lambda x, y: bytes(glow(x, y, 12, 3)[:3])),
        "grey-16x8.png": png(16, 8, colour=0, pixel=grey(16, 8)),
        "grey-alpha-8x8.png": png(8, 8, colour=4, pixel=lambda x, y: bytes(glow(x, y, 8, 8)[2:4])),
        "palette-trns-16x4.png": png(16, 4, colour=3, extra=extra, pixel=index),
        "rgba16-8x2.png": png(8, 2, depth=16, pixel=lambda x, y: b"".join(struct.pack(">H", c * 257) for c in glow(x, y, 8, 2))),
        "grey16-4x4.png": png(4, 4, depth=16, colour=0, pixel=lambda x, y: struct.pack(">H", glow(x, y, 4, 4)[3] * 257)),
        "interlaced-16x16.png": png(16, 16, interlace=1),
        "tall-512x2048-zero.png": png(512, 2048, pixel=lambda x, y: b"\0\0\0\0"),
        "tall-4x4096.png": png(4, 4096),
        "wide-513x1.png": png(513, 1),
        "narrow-3x2.png": png(3, 2),
        "one-1x1.png": png(1, 1),
        "bmp-8x4.bmp": bmp(8, 4),
        "cut-mid-idat.png": good[: len(good) // 2],
        "bad-crc-ihdr.png": good[:29] + bytes([good[29] ^ 0x5A]) + good[30:],
        "empty.png": b"",
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
