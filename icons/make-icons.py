#!/usr/bin/env python3
"""Draws the application icons: the page's open-ring mark in white on a
rounded forest-green square.

Writes, into the folder given (default: this script's folder):
  <n>x<n>.png  the Linux installation's icons at the sizes desktops ask for
               (16, 24, 32, 48, 64, 128, 256); 32x32.png is also the window
               and tray icon and 128x128.png the window icon for larger sizes
               (both compiled into the program)
  icon.ico     Windows icon (PNG entries 16 to 256)
  icon.icns    macOS-style icon set for the installer builder

Only the Python standard library is used, so the icons can be redrawn
anywhere: python3 icons/make-icons.py
"""
import importlib.util
import math
import os
import struct
import sys
import zlib

# The mark is the page's own (ui/tools/draw-mark.py), scaled into the icon.
_here = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("draw_mark", os.path.join(_here, "..", "ui", "tools", "draw-mark.py"))
draw_mark = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(draw_mark)

# Geometry in units of the icon's edge (0..1), y pointing up from the centre.
CORNER = 0.225            # radius of the square's corners
RING_RADIUS = 0.215       # centre line of the mark's ring in the icon
MARK_SCALE = RING_RADIUS / draw_mark.RING_RADIUS  # mark pixels to icon units
TOP = (11, 143, 99)       # background gradient, top to bottom
BOTTOM = (4, 96, 67)
MARK = (255, 255, 255)
# The hicolor theme's sizes the Linux installation provides.
LINUX_SIZES = (16, 24, 32, 48, 64, 128, 256)


def square_distance(x, y):
    """Signed distance to the rounded square that fills the icon."""
    half = 0.5 - CORNER
    qx, qy = abs(x) - half, abs(y) - half
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - CORNER


def mark_distance(x, y):
    """Signed distance to the page's mark, in icon units."""
    mx, my = x / MARK_SCALE, y / MARK_SCALE
    return min(draw_mark.ring_distance(mx, my), draw_mark.node_distance(mx, my)) * MARK_SCALE


def coverage(distance, pixel):
    """Antialiased coverage of a shape at `distance` (icon units) for one pixel."""
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def render(size):
    pixel = 1.0 / size
    rows = bytearray()
    for py in range(size):
        rows.append(0)  # PNG filter: none
        t = (py + 0.5) / size
        background = [round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM)]
        for px in range(size):
            x = (px + 0.5) / size - 0.5
            y = 0.5 - (py + 0.5) / size
            shape = coverage(square_distance(x, y), pixel)
            mark = coverage(mark_distance(x, y), pixel)
            colour = [round(b + (m - b) * mark) for b, m in zip(background, MARK)]
            rows += bytes(colour + [round(255 * shape)])
    return png_bytes(size, rows)


def png_bytes(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """An ICO file whose entries are PNG images (Windows Vista and later)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    directory = b""
    data = b""
    offset = 6 + 16 * len(images)
    for size, png in images:
        edge = 0 if size >= 256 else size  # 0 means 256
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + directory + data


def icns_bytes(images):
    """An ICNS file with PNG entries."""
    types = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09", 1024: b"ic10"}
    body = b"".join(types[size] + struct.pack(">I", len(png) + 8) + png for size, png in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    sizes = [16, 24, 32, 48, 64, 128, 256, 512, 1024]
    images = {size: render(size) for size in sizes}
    for size in LINUX_SIZES:
        with open(os.path.join(out, f"{size}x{size}.png"), "wb") as f:
            f.write(images[size])
    with open(os.path.join(out, "icon.ico"), "wb") as f:
        f.write(ico_bytes([(s, images[s]) for s in (16, 32, 48, 64, 128, 256)]))
    with open(os.path.join(out, "icon.icns"), "wb") as f:
        f.write(icns_bytes([(s, images[s]) for s in (16, 32, 64, 128, 256, 512, 1024)]))


if __name__ == "__main__":
    main()
