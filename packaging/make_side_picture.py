"""Draws the picture beside the installer's welcome and finish pages: the
program's speech bubble, drawn as its icon is (src/support/resources/
make_icon.py), large on a warm band, as a 164x314 24-bit Windows bitmap,
the size those pages show at 100 %. Made by the build, like the icon, so
it is the same bytes every time.

Usage: make_side_picture.py OUTPUT.bmp
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "src", "support", "resources"))
import make_icon  # noqa: E402

WIDTH, HEIGHT = 164, 314
BUBBLE_SIZE = 120
BUBBLE_TOP = 48
# From the bubble's own yellow at the top to a paler one at the foot.
TOP, BOTTOM = (247, 214, 120), (255, 247, 224)


def background(y):
    t = y / (HEIGHT - 1)
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))


def picture():
    """Rows of (r, g, b), top row first."""
    bubble = make_icon.render(BUBBLE_SIZE)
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
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(bitmap(picture()))


if __name__ == "__main__":
    main()
