"""Sets the time stamp in a PE file's header to 0, in place. makensis runs
it on the installer's header (!packhdr), whose stub carries the time it was
built at, before it works out its check sum.

Usage: zero_pe_time.py FILE
"""

import struct
import sys

with open(sys.argv[1], "r+b") as f:
    head = f.read(4096)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if head[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{sys.argv[1]}: no PE header")
    f.seek(pe + 8)
    f.write(struct.pack("<I", 0))
