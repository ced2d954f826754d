"""Draws the picture beside the installer's welcome and finish pages: the
program's speech bubble, rendered from its drawing (packaging/sagelot32.svg)
by the build at 120 px, large on a warm band, as a 164x314 24-bit Windows
bitmap, the size those pages show at 100 %. Made by the build, like the
icon, so it is the same bytes every time.

Usage: make_side_picture.py BUBBLE.png OUTPUT.bmp
"""

import struct
import sys
import zlib

WIDTH, HEIGHT = 164, 314
BUBBLE_SIZE = 120  # the rendered bubble's width and height
BUBBLE_TOP = 48
# From the bubble's own yellow at the top to a paler one at the foot.
TOP, BOTTOM = (247, 214, 120), (255, 247, 224)


def background(y):
    t = y / (HEIGHT - 1)
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))


def read_png(data):
    """Rows of (r, g, b, a) of an 8-bit RGBA PNG without interlacing, as
    rsvg-convert writes it."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG file")
    pos, packed, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        sys.exit(f"the bubble is no 8-bit RGBA PNG: {header}")
    raw = zlib.decompress(packed)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = (left if pa <= pb and pa <= pc
                         else up if pb <= pc else corner)
                line[i] = (line[i] + guess) & 255
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    return rows


def picture(bubble):
    """Rows of (r, g, b), top row first, with the bubble's rows on them."""
    if len(bubble) != BUBBLE_SIZE or len(bubble[0]) != BUBBLE_SIZE:
        sys.exit(f"the bubble is not {BUBBLE_SIZE} px square")
    left = (WIDTH - BUBBLE_SIZE) // 2
    rows = []
    for y in range(HEIGHT):
        base = background(y)
        row = [base] * WIDTH
        by = y - BUBBLE_TOP
        if 0 <= by < BUBBLE_SIZE:
            row = list(row)
            for bx, (r, g, b, a) in enumerate(bubble[by]):
                under = row[left + bx]
                row[left + bx] = tuple(
                    round((c * a + u * (255 - a)) / 255)
                    for c, u in zip((r, g, b), under))
        rows.append(row)
    return rows


def bitmap(rows):
    stride = (WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0,
                       14 + len(info))
    return head + info + pixels


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        bubble = read_png(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(bitmap(picture(bubble)))


if __name__ == "__main__":
    main()
