"""Faults from outside: the output gone or full, the sayings file in the
way, huge input, many or long arguments, a deep folder. Each ends with a
clear message and a non-zero status, or with the whole saying and status 0;
never a crash, a hang or a success that was not one."""

import os
import subprocess

import harness

HELP_LINES = 35

# The most the system passes on in one argument. Linux caps one argument at
# 128 KiB including its NUL; Windows caps the whole command line, program
# path included, at 32,767 characters (Wine refuses longer ones with
# "command line too long"). An argument of 1 MiB reaches neither program.
LONGEST_ARGUMENT = {"linux": 128 * 1024 - 1, "win32": 32000}


class Faults(harness.TargetTestCase):

    def report(self, prog, code):
        asc = os.path.join(os.path.dirname(prog), self.target.asc_name)
        return harness.open_report(self.target.shown_path(asc).encode(), code,
                                   self.target.line_end)

    def test_reader_of_the_pipe_leaves_early(self):
        # A reader that closes the pipe wanted no more: the run ends quietly,
        # as the system's own tools do, but not with success. Other write
        # failures keep their message (test_full_disk_fails_loudly).
        # (label, sayings file, arguments, reader, status or None where it
        # depends on whether all fit into the pipe before the reader left)
        cases = [
            # Far more than a pipe holds: the writes after the reader has
            # gone fail.
            ("long saying", b"x" * 1000000 + b"\r\n", [], "head -c 1", 1),
            ("help page", b"A\r\n", ["-?"], "head -1", None),
            # Shorter than the writer's buffer: it goes out in one write,
            # whole, before the reader can have left.
            ("short saying", b"short\r\n", [], "head -c 1", 0),
        ]
        for label, asc, args, reader, status in cases:
            with self.subTest(label):
                prog = self.program(asc, folder=label.replace(" ", "-"))
                r = subprocess.run(
                    ["bash", "-c",
                     'set -o pipefail; "$@" | %s >/dev/null' % reader,
                     "bash", *self.target.command(prog, args)],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=self.target.env(), timeout=60)
                self.assertEqual(r.stderr, b"", label)
                self.assertIn(r.returncode, (0, 1) if status is None else (status,))

    def test_a_pipe_without_a_reader(self):
        # The reader is gone before the first write: every write fails.
        for args in ([], ["-?"]):
            with self.subTest(args=args):
                prog = self.program(b"A\r\n", folder="args%d" % len(args))
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    r = subprocess.run(self.target.command(prog, args),
                                       stdin=subprocess.DEVNULL, stdout=write_end,
                                       stderr=subprocess.PIPE,
                                       env=self.target.env(), timeout=60)
                finally:
                    os.close(write_end)
                self.assertEqual((r.returncode, r.stderr), (1, b""))

    def test_full_disk_fails_loudly(self):
        prog = self.program(b"A\r\n")
        for args in ([], ["-?"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                r = subprocess.run(self.target.command(prog, args),
                                   stdout=full, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL,
                                   env=self.target.env(), timeout=60)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"write(stdout): ", r.stderr)
                if not self.target.windows:
                    self.assertIn(b"write(stdout): No space left on device",
                                  r.stderr)

    def test_directory_in_place_of_the_file(self):
        prog = self.program(None)
        os.mkdir(os.path.join(os.path.dirname(prog), self.target.asc_name))
        r = self.target.run(prog)
        # Windows refuses to open a folder as a file with "access denied".
        code = 5 if self.target.windows else 21
        self.assertEqual((r.status, r.out), (1, self.report(prog, code)), r)

    def test_file_held_open_for_writing(self):
        if not self.target.windows:
            self.skipTest("POSIX has no sharing modes")
        helper = os.path.join(os.environ.get("SAGELOT_WIN32_HELPERS", ""),
                              "hold_open.exe")
        if not os.path.isfile(helper):
            harness.missing(f"test helper not built: {helper}")
        prog = self.program(b"busy\r\n")
        asc = os.path.join(os.path.dirname(prog), self.target.asc_name)
        holder = subprocess.Popen(
            ["wine", helper, self.target.shown_path(asc)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, env=self.target.env())
        try:
            said, _ = harness.read_output(holder.stdout,
                                          "the helper to hold the file",
                                          size=len(b"held"))
            self.assertEqual(said, b"held")
            # A wait after the report would take a minute.
            r = self.target.run(prog, ["-to:60"], timeout=120)
            self.assertEqual((r.status, r.out), (1, self.report(prog, 32)), r)
            self.assertLess(r.seconds, 30, "no wait after the report")
        finally:
            holder.stdin.close()
            holder.stdout.close()
            holder.wait(timeout=30)
        # Once the other program has let go, the saying is there again.
        r = self.target.run(prog)
        self.assertEqual((r.status, r.out), (0, b"busy\r\n"), r)

    def test_one_line_of_100_mib(self):
        # Every byte but the line ends, Ctrl-Z and the bar, in a period that
        # no block size divides, so a byte out of place shows. On Windows a
        # bare LF is a byte of the line.
        ends = (13, 26, 124) if self.target.windows else (10, 13, 26, 124)
        alphabet = bytes(b for b in range(256) if b not in ends)
        size = 100 * 1024 * 1024
        line = (alphabet * (size // len(alphabet) + 1))[:size]
        prog = self.program(line + b"\r\n")
        r = self.target.run(prog, timeout=300)
        self.assertEqual((r.status, r.err), (0, b""), r)
        self.assertEqual(len(r.out), size + len(self.target.line_end))
        self.assertTrue(r.out == line + self.target.line_end,
                        "the line comes out whole")

    def test_many_arguments(self):
        prog = self.program(b"A\r\n")
        r = self.target.run(prog, ["-to:0"] + ["x"] * 10000)
        # "x" sets no mode, and -to:0 makes it a console run.
        self.assertEqual((r.status, r.out), (0, b"A" + self.target.line_end), r)

    def test_longest_argument(self):
        prog = self.program(b"A\r\n")
        n = LONGEST_ARGUMENT[self.target.name]
        r = self.target.run(prog, ["y" * n])
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.out.count(self.target.line_end), HELP_LINES,
                         "an unknown word shows help")
        # An option at its very end is found: the argument arrived whole.
        arg = "y" * (n - 4) + "-to:"
        r = self.target.run(prog, [arg])
        self.assertEqual((r.status, r.out), (1, b""), r)
        self.assertIn(b'"' + arg.encode() + b'"', r.err)

    def test_long_program_path(self):
        # Far beyond the 260 characters of a classic Windows path.
        deep = os.path.join(self.dir, *(["d" * 50] * 20))
        prog = self.target.install(deep, b"deep\r\n")
        self.assertGreater(len(self.target.shown_path(prog)), 1000)
        r = self.target.run(prog)
        self.assertEqual((r.status, r.out), (0, b"deep" + self.target.line_end), r)
        os.remove(os.path.join(deep, self.target.asc_name))
        r = self.target.run(prog)
        self.assertEqual((r.status, r.out), (1, self.report(prog, 2)), r)


if __name__ == "__main__":
    harness.main()
