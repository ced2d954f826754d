"""Draws the program's icon, a speech bubble holding three dots, and writes
it as a Windows .ico file with an image for every size Windows draws it at
on a display scaled from 100 % to 200 % and in Explorer's views: 16 to 64
px as 32-bit bitmaps with alpha, 256 px PNG-compressed, as Windows Vista
and later read it. The drawing is done here from simple shapes, so the icon
needs no image editor and the build regenerates the same bytes every time.

Usage: make_icon.py OUTPUT.ico
"""

import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
# From this size on an image is stored as PNG: a bitmap of 256 px would
# take 256 KiB.
PNG_FROM = 256
SAMPLES = 4  # per axis, for smooth edges

# Colours (r, g, b) of the outline, the bubble's inside and the dots.
OUTLINE = (70, 45, 10)
FILL = (250, 200, 70)
DOT = (70, 45, 10)

# The shapes, in a 32-unit square whatever the image size.
BUBBLE = (2.0, 3.0, 30.0, 23.0)  # left, top, right, bottom
CORNER = 6.0
TAIL = ((7.0, 21.0), (15.0, 21.0), (5.0, 30.0))
DOTS = ((10.0, 13.0), (16.0, 13.0), (22.0, 13.0))
DOT_RADIUS = 2.2


def rounded_box(x, y):
    """Signed distance to the bubble's body: negative inside."""
    left, top, right, bottom = BUBBLE
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - CORNER, (bottom - top) / 2 - CORNER
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - CORNER


def triangle(x, y):
    """Signed distance to the tail: negative inside."""
    best, inside = float("inf"), True
    for i in range(3):
        (ax, ay), (bx, by) = TAIL[i], TAIL[(i + 1) % 3]
        ex, ey = bx - ax, by - ay
        px, py = x - ax, y - ay
        t = max(0.0, min(1.0, (px * ex + py * ey) / (ex * ex + ey * ey)))
        best = min(best, math.hypot(px - t * ex, py - t * ey))
        # The corners run clockwise on screen, so inside lies to the right.
        if ex * py - ey * px < 0:
            inside = False
    return -best if inside else best


def colour_at(x, y, outline_width):
    """The colour (r, g, b, a) of one sample point."""
    shape = min(rounded_box(x, y), triangle(x, y))
    if shape > 0:
        return (0, 0, 0, 0)
    for dx, dy in DOTS:
        if math.hypot(x - dx, y - dy) <= DOT_RADIUS:
            return (*DOT, 255)
    if shape > -outline_width:
        return (*OUTLINE, 255)
    return (*FILL, 255)


def render(size):
    """Rows of (r, g, b, a), top row first."""
    scale = 32.0 / size
    # Thin lines vanish in small images, so they get relatively wider.
    outline_width = max(1.5, scale * 1.2)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    r, g, b, a = colour_at(x, y, outline_width)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3]:
                colour = tuple(round(c / acc[3]) for c in acc[:3])
            else:
                colour = (0, 0, 0)
            row.append((*colour, round(alpha)))
        rows.append(row)
    return rows


def icon_image(size):
    """One image as an .ico file holds it: a bitmap header, the colour rows
    bottom-up in BGRA, then the 1-bit transparency mask, also bottom-up."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0,
                         0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + mask


def png_image(size):
    """One image as a PNG file: 8-bit RGBA, no filter, zlib at level 9."""
    raw = bytearray()
    for row in render(size):
        raw.append(0)  # filter type: none
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def icon_file(sizes):
    images = [png_image(s) if s >= PNG_FROM else icon_image(s)
              for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                           len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(icon_file(SIZES))


if __name__ == "__main__":
    main()
