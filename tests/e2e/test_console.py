"""The program on the console, the same table of cases for the Linux
program and for the Windows program under Wine."""

import os
import subprocess
import time

import harness

CRLF = b"\r\n"

# (label, sayings file or None for none, arguments, stdout, status). The
# stdout is written with CR LF line ends and compared as the target ends its
# lines, or given for each target where the two differ.
CASES = [
    ("bars become line ends", b"A|B\r\n", [], b"A\r\nB\r\n", 0),
    ("leading bar", b"|A", [], b"\r\nA\r\n", 0),
    ("trailing bar", b"A|", [], b"A\r\n\r\n", 0),
    ("double bar", b"A||B", [], b"A\r\n\r\nB\r\n", 0),
    ("empty file gives an empty line", b"", [], CRLF, 0),
    ("one line end gives an empty line", b"\r\n", [], CRLF, 0),
    ("ctrl-z ends the data", b"A\x1aB\r\n", [], b"A\r\n", 0),
    ("a bare LF: a byte of the line on Windows, a line end on Linux",
     b"A\n", [], {"win32": b"A\n\r\n", "linux": b"A\n"}, 0),
    ("LF then CR LF: two empty lines on Linux", b"\n\r\n", [],
     {"win32": b"\n\r\n", "linux": b"\n"}, 0),
    ("a UTF-8 mark is no part of the first saying", b"\xef\xbb\xbfA", [],
     b"A\r\n", 0),
    # Redirected, a UTF-8 saying is its bytes on both systems, without the
    # mark; an OEM one too ("bytes pass unchanged").
    ("a UTF-8 saying, redirected", b"Gr\xc3\xbc\xc3\x9fe|\xe2\x82\xac\r\n", [],
     b"Gr\xc3\xbc\xc3\x9fe\r\n\xe2\x82\xac\r\n", 0),
    ("a marked UTF-8 file, redirected",
     b"\xef\xbb\xbfGr\xc3\xbc\xc3\x9fe|\xe2\x82\xac\r\n", [],
     b"Gr\xc3\xbc\xc3\x9fe\r\n\xe2\x82\xac\r\n", 0),
    ("bytes pass unchanged", b"\x00\x84\xe4\xff\x81", [], b"\x00\x84\xe4\xff\x81\r\n", 0),
    ("long line read whole", b"x" * 300000 + b"\r\n", [], b"x" * 300000 + CRLF, 0),
    ("-to:0 shows without waiting", b"A", ["-to:0"], b"A\r\n", 0),
    ("a blank before the value", b"A", ["-to: 0"], b"A\r\n", 0),
]

BAD_TIMEOUTS = ["-to:x", "-to:5x", "x-to:5", "-to:-1", "-to:66", "-to:99"]


class Console(harness.TargetTestCase):

    def assertDrawsEvery(self, prog, lines, runs):
        """Runs prog until each of lines has been its whole output, at most
        runs times; every run must end with status 0 and say nothing else."""
        seen = set()
        for _ in range(runs):
            r = self.target.run(prog)
            self.assertEqual((r.status, r.err), (0, b""), r)
            self.assertIn(r.out, lines)
            seen.add(r.out)
            if seen == lines:
                break
        self.assertEqual(seen, lines)

    def test_cases(self):
        for label, asc, args, out, status in CASES:
            with self.subTest(label):
                prog = self.program(asc, folder="case%d" % CASES.index((label, asc, args, out, status)))
                r = self.target.run(prog, args)
                want = (out[self.target.system] if isinstance(out, dict)
                        else self.target.native(out))
                self.assertEqual((r.status, r.out), (status, want), r)
                self.assertEqual(r.err, b"", r)

    def test_one_of_the_lines_is_chosen(self):
        # Each run seeds from the clock: 20 runs that all drew the same one
        # of four lines would happen by chance about 4 times in 10^12.
        prog = self.program(b"one\r\ntwo\r\nthree|3\r\nfour")
        lines = {self.target.native(s) for s in
                 (b"one\r\n", b"two\r\n", b"three\r\n3\r\n", b"four\r\n")}
        seen = set()
        for _ in range(20):
            r = self.target.run(prog)
            self.assertEqual(r.status, 0, r)
            self.assertIn(r.out, lines)
            seen.add(r.out)
        self.assertGreaterEqual(len(seen), 2, seen)

    def test_a_file_with_lf_line_ends(self):
        # As any Linux editor writes it: on Linux each line is a saying of
        # its own, drawn one per run; on Windows a bare LF is a byte of the
        # one saying, as always.
        prog = self.program(b"first saying\nsecond saying\nthird saying\n")
        if self.target.windows:
            r = self.target.run(prog)
            self.assertEqual((r.status, r.out),
                             (0, b"first saying\nsecond saying\nthird saying\n\r\n"), r)
            return
        # All three in 30 runs: missing one has a chance of about 10^-5.
        self.assertDrawsEvery(
            prog, {b"first saying\n", b"second saying\n", b"third saying\n"},
            30)

    def test_utf16_files_give_every_saying_as_utf8(self):
        # As Notepad saves "Unicode" (LE) and "Unicode big endian", and as
        # Windows PowerShell's ">" writes: each saying drawn, redirected as
        # UTF-8 bytes; a CR LF and a CR end a line, an LF only on Linux, a
        # Ctrl-Z ends the data, a byte left over shows as U+FFFD.
        text = "Grüße|aus Köln\r\n€ fünf\reins\nzwei"
        if self.target.windows:
            shown = ["Grüße\r\naus Köln", "€ fünf", "eins\nzwei"]
        else:
            shown = ["Grüße\naus Köln", "€ fünf", "eins", "zwei"]
        cases = [
            ("LE, a Ctrl-Z", "utf-16-le", "\r\n\x1anever shown\r\n", b"", ""),
            ("BE, a Ctrl-Z", "utf-16-be", "\x1anever shown", b"", ""),
            ("LE, a byte left over", "utf-16-le", "", b"\x41", "\ufffd"),
            ("BE, a byte left over", "utf-16-be", "\r\n", b"\x41", None),
        ]
        for label, codec, tail, odd, last in cases:
            with self.subTest(label):
                data = "\ufeff" + text + tail
                prog = self.program(data.encode(codec) + odd)
                want = list(shown)
                if last is not None:
                    want[-1] += last
                else:
                    want.append("\ufffd")  # the byte after the last line end
                lines = {(w + self.target.line_end.decode()).encode()
                         for w in want}
                # Each of up to five in 60 runs: one missing has a chance
                # of under 10^-5.
                self.assertDrawsEvery(prog, lines, 60)

    def test_a_saying_added_with_windows_powershells_append(self):
        # What the README says of Windows PowerShell 5.1's ">>" onto the
        # shipped UTF-8 file: the new saying comes in UTF-16 without a mark,
        # and is read as bytes, a NUL after each letter.
        prog = self.program(b"\xef\xbb\xbfAlt\r\n" + "Neu\r\n".encode("utf-16-le"))
        end = self.target.line_end
        lines = {b"Alt" + end, b"N\0e\0u\0" + end,
                 (b"\0\n\0" if self.target.windows else b"\0") + end}
        self.assertDrawsEvery(prog, lines, 40)

    def test_missing_file_report(self):
        prog = self.program(None)
        asc = os.path.join(os.path.dirname(prog), self.target.asc_name)
        shown = self.target.shown_path(asc).encode()
        code = b"2"
        expected = self.target.native(
            b"--\r\n"
            b"Problem mit der Sagelots-Textdatei \"" + shown + b"\".\r\n"
            b"Fehler: " + code + b"\r\n"
            b"Problem with Sagelot's-textfile \"" + shown + b"\".\r\n"
            b"Error: " + code + b"\r\n"
            b"\r\n")
        # A wait after the report would take a minute; the bound leaves a
        # busy machine half of that to start the program.
        for args in ([], ["-to:60"], ["-mb", "-to:60"]):
            with self.subTest(args=args):
                r = self.target.run(prog, args, timeout=120)
                self.assertEqual((r.status, r.out), (1, expected), r)
                self.assertLess(r.seconds, 30, "no wait after the report")

    def test_folder_with_a_dot(self):
        prog = self.program(b"found\r\n", folder="my.tools")
        r = self.target.run(prog)
        self.assertEqual((r.status, r.out), (0, b"found" + self.target.line_end), r)

    def test_bad_timeouts_are_refused(self):
        prog = self.program(b"A\r\n")
        for arg in BAD_TIMEOUTS:
            with self.subTest(arg=arg):
                r = self.target.run(prog, [arg])
                self.assertEqual((r.status, r.out), (1, b""), r)
                self.assertIn(arg.encode(), r.err)
                self.assertIn(b"0 to 65 seconds", r.err)
                self.assertIn(b"0 bis 65 Sekunden", r.err)

    def test_help_then_timeout_is_a_wait_of_its_seconds(self):
        # A saying longer than the writer's block: the first block reaches
        # the pipe before the wait, the rest after it, so the wait shows
        # apart from the program's start-up.
        saying = b"w" * 200
        prog = self.program(saying + b"\r\n")
        start = time.monotonic()
        p = subprocess.Popen(self.target.command(prog, ["-?", "-to:6"]),
                             stdout=subprocess.PIPE, env=self.target.env())
        self.addCleanup(p.kill)
        first, _ = harness.read_output(p.stdout, "the first block", size=128)
        began = time.monotonic()
        rest, _ = harness.read_output(p.stdout, "the end of the output")
        ended = time.monotonic()
        p.stdout.close()
        p.wait(timeout=30)
        self.assertEqual(first + rest, saying + self.target.line_end, "no help page")
        self.assertEqual(p.returncode, 0)
        self.assertGreater(ended - start, 6.0)
        # The reader may see the first block a while after the wait began,
        # on a busy machine; a wait of half the time still fails this.
        self.assertGreater(ended - began, 3.0)
        self.assertLess(ended - began, 30)

    def test_timeout_waits_and_redirected_output_comes_at_the_end(self):
        prog = self.program(b"wait for it\r\n")
        start = time.monotonic()
        p = subprocess.Popen(self.target.command(prog, ["-to:2"]),
                             stdout=subprocess.PIPE, env=self.target.env())
        self.addCleanup(p.kill)
        first, _ = harness.read_output(p.stdout, "the saying's first byte",
                                       size=1)
        arrived = time.monotonic() - start
        rest, _ = harness.read_output(p.stdout, "the end of the output")
        p.stdout.close()
        p.wait(timeout=30)
        ended = time.monotonic() - start
        self.assertEqual(first + rest, b"wait for it" + self.target.line_end)
        self.assertEqual(p.returncode, 0)
        self.assertGreaterEqual(arrived, 2.0, "a short saying arrives only at the end")
        self.assertGreaterEqual(ended, 2.0)
        self.assertLess(ended, 20)


if __name__ == "__main__":
    harness.main()
