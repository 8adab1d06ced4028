#!/usr/bin/env python3
"""Draws the 128x128 window icon: a lens-mount ring on a night-blue field
with an amber tail that turns the ring into a "Q".

Writes an 8-bit RGB PNG (no alpha) with the standard library only, so the
picture can be redrawn anywhere: python3 make_logo.py torva_128x128.png
"""
import math
import struct
import sys
import zlib

SIZE = 128
SUPERSAMPLE = 4  # 4x4 samples per pixel smooth the edges

BACKGROUND_TOP = (22, 34, 72)
BACKGROUND_BOTTOM = (10, 16, 38)
RING = (214, 222, 232)
GLASS = (34, 78, 140)
GLINT = (150, 196, 240)
TAIL = (244, 160, 36)

CENTRE = 60.0
RING_OUTER = 46.0
RING_INNER = 36.0
GLASS_RADIUS = 31.0


def blend(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def in_tail(x, y):
    # A thick bar from inside the ring out to the lower right corner.
    ax, ay, bx, by = 78.0, 78.0, 112.0, 112.0
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return math.hypot(x - px, y - py) <= 7.0


def in_glint(x, y):
    # A thin arc in the upper left of the glass, like a reflection.
    r = math.hypot(x - CENTRE, y - CENTRE)
    angle = math.degrees(math.atan2(y - CENTRE, x - CENTRE))
    return 19.0 <= r <= 23.0 and -165.0 <= angle <= -105.0


def sample(x, y):
    colour = blend(BACKGROUND_TOP, BACKGROUND_BOTTOM, y / SIZE)
    r = math.hypot(x - CENTRE, y - CENTRE)
    if r <= GLASS_RADIUS:
        colour = blend(GLASS, BACKGROUND_BOTTOM, r / GLASS_RADIUS * 0.6)
    if in_glint(x, y):
        colour = GLINT
    if RING_INNER <= r <= RING_OUTER:
        colour = RING
    if in_tail(x, y):
        colour = TAIL
    return colour


def render():
    rows = []
    step = 1.0 / SUPERSAMPLE
    for py in range(SIZE):
        row = bytearray([0])  # filter type 0 for every scanline
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    c = sample(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    for i in range(3):
                        acc[i] += c[i]
            n = SUPERSAMPLE * SUPERSAMPLE
            row.extend(int(round(a / n)) for a in acc)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(pixels):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)  # 8-bit truecolour
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "torva_128x128.png"
    with open(out, "wb") as f:
        f.write(png(render()))
