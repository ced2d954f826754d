"""A sayings file large enough to be counted in stretches on several
threads: whatever line is drawn comes out whole and is the line of that
number, a Ctrl-Z in one stretch ends the data for all later ones, a UTF-16
file is split on whole units, and a run held to one CPU gives the same."""

import os
import shutil
import subprocess

import harness

# Above the size from which the count takes threads.
SIZE = 72 * 1024 * 1024
RUNS = 4


def numbered_lines(size):
    """Lines "<number> <dots>" of 12 to 40 bytes with their CR LF, so that
    the stretches begin anywhere in a line or its line end."""
    lines = []
    total = 0
    n = 0
    while total < size:
        line = b"%d %s\r\n" % (n, b"." * (n * 7 % 29))
        lines.append(line)
        total += len(line)
        n += 1
    return lines


class LargeFile(harness.TargetTestCase):

    @classmethod
    def setUpClass(cls):
        cls.lines = numbered_lines(SIZE)

    def expect_numbered_line(self, r, below):
        self.assertEqual((r.status, r.err), (0, b""), r)
        number = int(r.out.split(b" ", 1)[0])
        self.assertLess(number, below, r)
        self.assertEqual(r.out, self.target.native(self.lines[number]),
                         "the drawn line, whole")

    def test_any_drawn_line_comes_out_whole(self):
        prog = self.program(b"".join(self.lines))
        numbers = []
        for _ in range(RUNS):
            r = self.target.run(prog, timeout=120)
            self.expect_numbered_line(r, len(self.lines))
            numbers.append(int(r.out.split(b" ", 1)[0]))
        # Reads that miss their offsets would find only the front of the
        # file; a fair draw misses the last 99 % four times once in 10^8.
        self.assertGreater(max(numbers), len(self.lines) // 100, numbers)

    def test_ctrl_z_in_an_early_stretch_ends_the_data(self):
        cut = len(self.lines) // 5
        data = b"".join(self.lines[:cut]) + b"\x1a" + b"".join(self.lines[cut:])
        prog = self.program(data)
        for _ in range(RUNS):
            self.expect_numbered_line(self.target.run(prog, timeout=120), cut)

    def test_a_utf16_file_is_counted_in_stretches_of_whole_units(self):
        # The same lines as UTF-16 with the mark, as Windows writes a large
        # export: the stretches begin on a unit, anywhere in a line.
        half = len(self.lines) // 2
        text = b"".join(self.lines[:half]).decode("ascii")
        for codec in ("utf-16-le", "utf-16-be"):
            with self.subTest(codec):
                prog = self.program(("\ufeff" + text).encode(codec))
                numbers = []
                for _ in range(RUNS):
                    r = self.target.run(prog, timeout=120)
                    self.expect_numbered_line(r, half)
                    numbers.append(int(r.out.split(b" ", 1)[0]))
                self.assertGreater(max(numbers), half // 100, numbers)

    def test_one_cpu_gives_the_same(self):
        if self.target.windows or shutil.which("taskset") is None:
            self.skipTest("taskset runs the Linux program only")
        prog = self.program(b"".join(self.lines))
        p = subprocess.run(["taskset", "-c", "0", prog],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=120)
        self.expect_numbered_line(
            harness.Result(p.returncode, p.stdout, p.stderr, 0),
            len(self.lines))

if __name__ == "__main__":
    harness.main()
