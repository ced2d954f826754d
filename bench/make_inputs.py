#!/usr/bin/env python3
"""Writes the benchmark's inputs: sayings files of CR LF lines and two files
each holding a single long line. Deterministic, so runs compare."""
import argparse
import os
import random

WORDS = (b"the of and to in is it that was he for on are as with his they at be "
         b"this from have or by one had not but what all were when we there can "
         b"an your which their said if do will each about how up out them then "
         b"she many some so these would other into has more her two like him see "
         b"time could no make than first been its who now people my made over did "
         b"down only way find use may water long little very after words called "
         b"just where most know get through back much before go good new write "
         b"our used me man too any day same right look think also around another "
         b"came come work three word must because does part even place well such "
         b"here take why things help put years different away again off went old "
         b"number great tell men say small every found still between name should "
         b"home big give air line set own under read last never us left end along "
         b"while might next sound below saw something thought both few those "
         b"always looked show large often together asked house don't world going "
         b"want school important until form food keep children feet land side "
         b"without boy once animals life enough took sometimes four head above "
         b"kind began almost live page got earth need far hand high year mother "
         b"light parts country father let night following picture being study "
         b"second eyes soon times story boys since white days ever paper hard "
         b"near sentence better best across during today others however sure "
         b"means knew it's try told young miles sun ways thing whole hear example "
         b"heard several change answer room sea against top turned learn point "
         b"city play toward five using himself usually | ").split(b" ")


def text_pool(rng, size):
    """Random words, a few bars among them, as one long byte string."""
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choice(WORDS) for _ in range(4096)) + b" "
    return bytes(out[:size])


def write_lines(path, rng, pool, max_bytes, max_lines, shortest, longest):
    """CR LF lines of shortest..longest bytes of text, as many as fit in
    max_bytes, at most max_lines. Returns (lines, bytes)."""
    written = 0
    lines = 0
    limit = len(pool) - longest
    full = False
    with open(path, "wb") as f:
        while lines < max_lines and not full:
            batch = []
            for _ in range(min(4096, max_lines - lines)):
                start = rng.randrange(limit)
                line = pool[start:start + rng.randint(shortest, longest)] + b"\r\n"
                if written + len(line) > max_bytes:
                    full = True
                    break
                batch.append(line)
                written += len(line)
            f.write(b"".join(batch))
            lines += len(batch)
    return lines, written


def write_one_line(path, pool, size):
    # Without bars: the program is to write it as the one line it is.
    pool = pool.replace(b"|", b"/")
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = pool[:min(left, len(pool))]
            f.write(piece)
            left -= len(piece)
        f.write(b"\r\n")


def write_bar_line(path, pool, size, every):
    """One line with a bar every `every` bytes: a line end of its own each
    on the way out, so the writer's cost per bar shows."""
    chunk = bytearray(pool.replace(b"|", b"/"))
    del chunk[len(chunk) // every * every:]
    for at in range(every - 1, len(chunk), every):
        chunk[at] = ord("|")
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = chunk[:min(left, len(chunk))]
            f.write(piece)
            left -= len(piece)
        f.write(b"\r\n")


def write_sparse_line(path, size):
    """One line of size zero bytes with a bar every 256 MiB, written in no
    time and costing no disk: what matters is its length."""
    with open(path, "wb") as f:
        f.truncate(size)
        for at in range(1 << 28, size, 1 << 28):
            f.seek(at)
            f.write(b"|")
        f.seek(size)
        f.write(b"\r\n")


def write_fortunes(src, dst):
    """The same sayings with the separators strfile wants."""
    with open(src, "rb") as f, open(dst, "wb") as out:
        rest = b""
        while True:
            block = f.read(16 << 20)
            if not block:
                break
            data = rest + block
            cut = data.rfind(b"\r\n") + 2
            if cut < 2:
                rest = data
                continue
            out.write(data[:cut].replace(b"\r\n", b"\n%\n"))
            rest = data[cut:]
        out.write(rest)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("--big-bytes", type=int, default=1 << 30)
    ap.add_argument("--mid-bytes", type=int, default=48 << 20)
    ap.add_argument("--line-bytes", type=int, default=200 << 20)
    ap.add_argument("--huge-line-bytes", type=int, default=2 << 30)
    ap.add_argument("--bar-line-bytes", type=int, default=200 << 20)
    ap.add_argument("--small-lines", type=int, default=500)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(20261222)
    pool = text_pool(rng, 4 << 20)
    small = os.path.join(args.out, "small.asc")
    big = os.path.join(args.out, "big.asc")
    line = os.path.join(args.out, "line.asc")
    n, size = write_lines(small, rng, pool, 1 << 30, args.small_lines, 20, 150)
    print(f"small: {n} lines, {size} bytes")
    write_fortunes(small, os.path.join(args.out, "small.fortunes"))
    n, size = write_lines(big, rng, pool, args.big_bytes, 1 << 62, 20, 150)
    print(f"big: {n} lines, {size} bytes")
    write_fortunes(big, os.path.join(args.out, "big.fortunes"))
    # Below the size from which the count takes threads.
    n, size = write_lines(os.path.join(args.out, "mid.asc"), rng, pool,
                          args.mid_bytes, 1 << 62, 20, 150)
    print(f"mid: {n} lines, {size} bytes")
    write_one_line(line, pool, args.line_bytes)
    print(f"line: 1 line, {args.line_bytes + 2} bytes")
    write_bar_line(os.path.join(args.out, "barline.asc"), pool,
                   args.bar_line_bytes, 500)
    print(f"barline: 1 line, {args.bar_line_bytes + 2} bytes, a bar every "
          f"500")
    write_sparse_line(os.path.join(args.out, "hugeline.asc"),
                      args.huge_line_bytes)
    print(f"hugeline: 1 line, {args.huge_line_bytes + 2} bytes (sparse)")


if __name__ == "__main__":
    main()
