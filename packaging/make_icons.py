"""Draws the program's icon for the Linux desktops: the picture of the
Windows icon (src/support/resources/make_icon.py), as PNG files in the
hicolor theme's sizes, at OUTPUT/hicolor/<n>x<n>/apps/sagelot32.png. The
same bytes every time: no time or name is written into the files.

Usage: make_icons.py OUTPUT
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "src", "support", "resources"))
import make_icon  # noqa: E402

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(size):
    """One image: 8-bit RGBA, each row with filter type 0."""
    raw = bytearray()
    # Large images need fewer samples per pixel for smooth edges.
    make_icon.SAMPLES = 4 if size <= 48 else 2
    for row in make_icon.render(size):
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for size in SIZES:
        folder = os.path.join(sys.argv[1], "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "sagelot32.png")
        with open(path + ".new", "wb") as f:
            f.write(png(size))
        os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
