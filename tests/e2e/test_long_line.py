"""A drawn line longer than the reader's blocks is streamed to the output:
byte for byte what the whole line gives, with bars on every block edge,
redirected and on a terminal; a 2 GiB line against its digest, in a few MiB
of memory; and a read that fails in the middle of the line leaves what was
written, then says so and ends with status 1, as does a file cut short while
the line streams."""

import hashlib
import os
import re
import subprocess
import time
import tty

import harness
from test_box import need

BLOCK = 128 * 1024
# The reader's first reads are short (16 KiB up to 64 KiB), then a block.
EDGES = [16 * 1024 * k for k in range(1, 5)] + [
    64 * 1024 + BLOCK * k for k in range(1, 5)]
GIB = 1 << 30
SANITIZED = os.environ.get("SAGELOT_SANITIZED") == "1"


def line_with_bars(size, bars):
    """A line of size bytes of a repeated pattern with a bar at each offset
    in bars."""
    line = bytearray((b"abcdefghijklmnopqrstuvwxyz0123456789" *
                      (size // 36 + 1))[:size])
    for at in bars:
        line[at] = ord("|")
    return bytes(line)


def bars_around_edges(size):
    return sorted({at + d for at in EDGES for d in (-2, -1, 0, 1)
                   if 0 <= at + d < size} | {0, size - 1})


def sparse_line(path, size, bars):
    """A file of one line of size zero bytes that costs no disk, with a bar
    at each offset in bars and no line end."""
    with open(path, "wb") as f:
        f.truncate(size)
        for at in bars:
            f.seek(at)
            f.write(b"|")


def expected_digest(size, bars, line_end):
    """The SHA-256 of what that line shows, computed as it streams."""
    digest = hashlib.sha256()
    zeros = bytes(1 << 20)
    at = 0
    for stop in [*sorted(bars), size]:
        left = stop - at
        while left > 0:
            n = min(left, len(zeros))
            digest.update(zeros[:n])
            left -= n
        if stop < size:
            digest.update(line_end)
        at = stop + 1
    digest.update(line_end)
    return digest.hexdigest()


class LongLine(harness.TargetTestCase):

    def test_bars_on_every_block_edge_redirected(self):
        size = EDGES[-1] + 1000
        line = line_with_bars(size, bars_around_edges(size))
        for ending in (b"", b"\r\n"):
            prog = self.program(line + ending, folder=f"p{len(ending)}")
            r = self.target.run(prog, timeout=120)
            self.assertEqual((r.status, r.err), (0, b""), r)
            want = line.replace(b"|", self.target.line_end) + self.target.line_end
            self.assertEqual(len(r.out), len(want))
            self.assertEqual(r.out, want, "the line, bar for bar")

    def test_a_line_of_mibs_read_on_threads_bar_for_bar(self):
        # Past a few MiB the rest of the line is read on threads, in blocks
        # of 256 KiB from where the reader's first read left off.
        size = 9 << 20
        start = EDGES[0]
        bars = sorted({start + (256 << 10) * k + d for k in range(34)
                       for d in (-1, 0, 1)} | set(range(4093, size, 65521)))
        line = line_with_bars(size, [b for b in bars if b < size])
        want = line.replace(b"|", self.target.line_end) + self.target.line_end
        cpus = sorted(os.sched_getaffinity(0))
        for ending in (b"", b"\r\n"):
            prog = self.program(line + ending, folder=f"t{len(ending)}")
            # All the machine's processors, and two: one thread reading
            # beside the writer, which reads too.
            for using in ({*cpus}, {*cpus[:2]}):
                r = subprocess.run(self.target.command(prog, []),
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, timeout=120,
                                   env=self.target.env(),
                                   preexec_fn=lambda: os.sched_setaffinity(
                                       0, using))
                label = f"{len(using)} processors, end {ending!r}"
                self.assertEqual((r.returncode, r.stderr), (0, b""), label)
                self.assertEqual(len(r.stdout), len(want), label)
                self.assertTrue(r.stdout == want, label + ": the line, in order")

    def test_bars_on_every_block_edge_on_a_terminal(self):
        if self.target.windows:
            self.skipTest("Wine gives the program no console here")
        size = EDGES[-1] + 1000
        line = line_with_bars(size, bars_around_edges(size))
        prog = self.program(line + b"\r\n")
        master, slave = harness.openpty()
        # As the program writes it: no LF turned into CR LF on the way.
        tty.setraw(slave)
        p = subprocess.Popen([prog], stdout=slave, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL)
        self.addCleanup(p.stderr.close)
        self.addCleanup(p.kill)
        os.close(slave)
        try:
            got, _ = harness.read_terminal(master, timeout=120)
        finally:
            os.close(master)
        self.assertEqual(p.wait(timeout=60), 0)
        self.assertEqual(p.stderr.read(), b"")
        self.assertEqual(got, line.replace(b"|", b"\n") + b"\n")

    def test_a_2_gib_line_against_its_digest_in_little_memory(self):
        if self.target.windows:
            self.skipTest("2 GiB through Wine's pipe takes minutes")
        need("/usr/bin/time")
        size = 2 * GIB + 12345
        # Near the reader's block edges, and far out in the line.
        bars = sorted(set(bars_around_edges(size) +
                          [GIB - 1, GIB, 2 * GIB - 1, 2 * GIB + 1]))
        prog = self.program(None)
        asc = os.path.join(os.path.dirname(prog), self.target.asc_name)
        sparse_line(asc, size, bars)
        p = subprocess.Popen(["/usr/bin/time", "-f", "peak %M", prog],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, env=self.target.env())
        self.addCleanup(p.stderr.close)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.kill)
        digest = hashlib.sha256()
        got = 0
        while chunk := p.stdout.read(1 << 20):
            digest.update(chunk)
            got += len(chunk)
        err = p.stderr.read()
        self.assertEqual(p.wait(timeout=120), 0, err[-300:])
        self.assertEqual(got, size + 1)
        self.assertEqual(digest.hexdigest(),
                         expected_digest(size, bars, b"\n"))
        if not SANITIZED:  # a sanitizer's shadow memory is no part of it
            peak = int(re.search(rb"peak (\d+)", err).group(1))
            self.assertLess(peak, 8 * 1024, "peak KiB of a 2 GiB line")
        os.remove(asc)

    def test_a_line_cut_while_it_streams_is_said(self):
        # The program streams into a pipe that its reader leaves full: it is
        # far into the line, blocks of it read ahead, when the file changes.
        size = 64 << 20
        line = line_with_bars(size, [])
        prog = self.program(line)
        asc = os.path.join(os.path.dirname(prog), self.target.asc_name)
        tail = b"and a tail written while it streams"
        shown = self.target.shown_path(asc).encode()
        for label, change, status in (
                ("cut to 1 MiB", lambda: os.truncate(asc, 1 << 20), 1),
                ("emptied", lambda: os.truncate(asc, 0), 1),
                ("grown", lambda: open(asc, "ab").write(tail), 0)):
            with open(asc, "wb") as f:
                f.write(line)
            p = subprocess.Popen(self.target.command(prog, []),
                                 stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, bufsize=0,
                                 env=self.target.env())
            self.addCleanup(p.kill)
            first = p.stdout.read(1)  # the line has begun to stream
            time.sleep(0.2)
            change()
            out, err = p.communicate(timeout=120)
            out = first + out
            self.assertEqual(p.returncode, status, f"{label}: {err[-300:]}")
            if status == 0:
                self.assertEqual(err, b"", label)
                self.assertTrue(out == line + tail + self.target.line_end,
                                f"{label}: the line as it is now, whole")
                continue
            self.assertIn(b'the sayings file "' + shown +
                          b'" got shorter while it was read.', err, label)
            self.assertLess(len(out), size, label)
            self.assertTrue(out == line[:len(out)],
                            f"{label}: what was written, a start of the line")

    def test_many_bars_go_out_in_few_large_writes(self):
        # A bar every 500 bytes used to cost a write of its own, and more.
        if self.target.windows:
            self.skipTest("strace traces the Linux program")
        if SANITIZED:
            self.skipTest("a sanitizer cannot run under strace")
        need("strace")
        size = 16 << 20
        line = line_with_bars(size, range(499, size, 500))
        prog = self.program(line)
        out = os.path.join(self.dir, "out")
        trace = os.path.join(self.dir, "trace")
        with open(out, "wb") as f:
            subprocess.run(["strace", "-e", "trace=write", "-o", trace,
                            prog], stdout=f, stdin=subprocess.DEVNULL,
                           check=True, timeout=60)
        want = line.replace(b"|", b"\n") + b"\n"
        with open(out, "rb") as f:
            self.assertTrue(f.read() == want, "the line, bar for bar")
        with open(trace) as f:
            sizes = [int(m.group(1)) for m in re.finditer(
                r"write\(1, .*\) += (\d+)", f.read())]
        self.assertEqual(sum(sizes), len(want), "every write traced")
        # Whole blocks of 128 bytes but the last, at 64 KiB a write.
        self.assertLess(len(sizes), size // (32 << 10), "writes")
        self.assertEqual([n for n in sizes[:-1] if n % 128], [])

    def test_a_read_that_fails_mid_line_leaves_what_was_written(self):
        if self.target.windows:
            self.skipTest("strace traces the Linux program")
        if SANITIZED:
            self.skipTest("a sanitizer cannot run under strace")
        need("strace")
        size = 1 << 20
        line = line_with_bars(size, bars_around_edges(size))
        prog = self.program(line)
        # The reads of a run as it goes: the count's, then the line's from
        # the front again. The line's read past half a MiB is made to fail.
        trace = os.path.join(self.dir, "trace")
        subprocess.run(["strace", "-e", "trace=pread64", "-o", trace, prog],
                       stdout=subprocess.DEVNULL, check=True, timeout=60)
        with open(trace) as f:
            offsets = [int(m.group(1)) for m in
                       re.finditer(r"pread64\(\d+, .*, (\d+)\) +=", f.read())]
        # (The loader's reads of the C library come first, at other offsets,
        # and a look at the file's first bytes may come before the count.)
        second = len(offsets) - 1 - offsets[::-1].index(0)
        nth = next(i for i in range(second, len(offsets))
                   if offsets[i] >= size // 2)
        failed_at = offsets[nth]
        p = subprocess.run(
            ["strace", "-o", "/dev/null", "-e", "trace=pread64",
             "-e", f"inject=pread64:error=EIO:when={nth + 1}", prog],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(p.stdout, line[:failed_at].replace(b"|", b"\n"),
                         "what was read before the failure, all written")
        self.assertIn(b"could not read the sayings file: read(", p.stderr)
        self.assertIn(b"Input/output error", p.stderr)


if __name__ == "__main__":
    harness.main()
