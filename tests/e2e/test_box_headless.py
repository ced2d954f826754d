"""The box's program side where no box can come: no display, or no helper
beside the program. Each run says why in one line (German, then English),
still waits out its -to: time and ends with status 0. Run for the Linux
program and for the arm64 one under qemu-user."""

import re

import harness

NO_DISPLAY = (b"no message box: no display is named (neither DISPLAY nor "
              b"WAYLAND_DISPLAY is set).")
MISSING = (b"no message box: the box's helper sagelot32-box is missing "
           b"beside the program.")
# qemu-user runs the program but not the helper it starts, unless the
# kernel is told to hand arm64 programs to qemu (binfmt_misc): the helper
# then fails to start, which the program tells as any other such failure.
HELPER_FAILED = re.compile(rb"no message box: the box's helper sagelot32-box "
                           rb"(ended with status \d+|could not start: .+)\.")


class Headless(harness.TargetTestCase):

    def assert_told_and_waited(self, r, english):
        self.assertEqual((r.status, r.out), (0, b""), r)
        lines = r.err.split(b"\n")
        self.assertEqual(len(lines), 3, r)  # German, English, nothing after
        self.assertTrue(lines[0].startswith(b"Sagelot32: Kein Meldungsfenster"), r)
        self.assertEqual(lines[2], b"", r)
        english(lines[1].removeprefix(b"Sagelot32: "))
        self.assertGreater(r.seconds, 2.0, "the -to: time is waited out")
        self.assertLess(r.seconds, 30)

    def test_no_display(self):
        prog = self.program(b"A")
        r = self.target.run(prog, ["-mb", "-to:2"])

        def english(line):
            if self.target.name == "arm64" and line != NO_DISPLAY:
                self.assertRegex(line, HELPER_FAILED)
            else:
                self.assertEqual(line, NO_DISPLAY)
        self.assert_told_and_waited(r, english)

    def test_helper_missing(self):
        prog = self.program(b"A", helper=False)
        r = self.target.run(prog, ["-mb", "-to:2"])
        self.assert_told_and_waited(
            r, lambda line: self.assertEqual(line, MISSING))


if __name__ == "__main__":
    harness.main()
