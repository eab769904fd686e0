#!/usr/bin/env python3
"""Draws ui/corvanta-mark.png: an open ring whose gap holds one round node.

The page paints the mark in the ink colour through its alpha channel, so only
alpha matters here. Edges are antialiased from a signed distance field.
Usage: draw-mark.py <output.png>
"""
import math
import struct
import sys
import zlib

SIZE = 512
CENTRE = SIZE / 2
RING_RADIUS = 176.0       # centre line of the ring
RING_WIDTH = 72.0
GAP_CENTRE = math.radians(45.0)   # upper right, y pointing up
GAP_HALF = math.radians(34.0)
NODE_RADIUS = 44.0


def ring_distance(x, y):
    angle = math.atan2(y, x)
    offset = math.atan2(math.sin(angle - GAP_CENTRE), math.cos(angle - GAP_CENTRE))
    if abs(offset) >= GAP_HALF:
        return abs(math.hypot(x, y) - RING_RADIUS) - RING_WIDTH / 2
    # Inside the gap: distance to the nearer rounded end of the ring.
    ends = (GAP_CENTRE - GAP_HALF, GAP_CENTRE + GAP_HALF)
    return min(math.hypot(x - RING_RADIUS * math.cos(a), y - RING_RADIUS * math.sin(a))
               for a in ends) - RING_WIDTH / 2


def node_distance(x, y):
    nx = RING_RADIUS * math.cos(GAP_CENTRE)
    ny = RING_RADIUS * math.sin(GAP_CENTRE)
    return math.hypot(x - nx, y - ny) - NODE_RADIUS


def alpha(px, py):
    x = px + 0.5 - CENTRE
    y = CENTRE - (py + 0.5)
    d = min(ring_distance(x, y), node_distance(x, y))
    return round(255 * max(0.0, min(1.0, 0.5 - d)))


def png(path):
    rows = bytearray()
    for py in range(SIZE):
        rows.append(0)  # filter: none
        for px in range(SIZE):
            rows += bytes((13, 38, 30, alpha(px, py)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    png(sys.argv[1])
