"""Makes a PE file of makensis's our own, in place: the manifest that its
stub brings names the installer tool as the program's identity and
description; they become ours, in the same number of bytes (blanks
between the XML's parts make up the rest). With --zero-time the header's
time stamp goes too. The check sum, where the file has one, is worked out
again.

Usage: brand_pe.py [--zero-time] FILE
"""

import re
import struct
import sys

NAME = b"Sagelot32.Setup"
DESCRIPTION = b"Sagelot32 Setup"


def sections(data, pe):
    count = struct.unpack_from("<H", data, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    for i in range(count):
        at = table + 40 * i
        size, offset = struct.unpack_from("<II", data, at + 16)
        yield data[at:at + 8].rstrip(b"\0"), offset, size


def rebrand(manifest):
    def name(m):
        pad = len(m.group(0)) - len(b'name="' + NAME + b'"')
        return b'name="' + NAME + b'"' + b" " * pad

    def description(m):
        new = b"<description>" + DESCRIPTION + b"</description>"
        return new + b" " * (len(m.group(0)) - len(new))

    out = re.sub(rb'name="Nullsoft[^"]*"', name, manifest)
    out = re.sub(rb"<description>[^<]*</description>", description, out)
    assert len(out) == len(manifest)
    return out


def checksum(data, at):
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for i in range(0, len(padded), 2):
        if i in (at, at + 2):
            continue
        total += struct.unpack_from("<H", padded, i)[0]
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main():
    args = sys.argv[1:]
    zero_time = args[:1] == ["--zero-time"]
    if zero_time:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    with open(args[0], "rb") as f:
        data = bytearray(f.read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{args[0]}: no PE header")
    for name, offset, size in sections(data, pe):
        if name == b".rsrc":
            end = min(offset + size, len(data))
            start = data.find(b"<assembly", offset, end)
            stop = data.find(b"</assembly>", offset, end)
            if start >= 0 and stop > start:
                data[start:stop] = rebrand(bytes(data[start:stop]))
    if zero_time:
        struct.pack_into("<I", data, pe + 8, 0)
    at = pe + 24 + 64
    if struct.unpack_from("<I", data, at)[0]:
        struct.pack_into("<I", data, at, checksum(bytes(data), at))
    with open(args[0], "r+b") as f:
        f.write(data)


if __name__ == "__main__":
    main()
