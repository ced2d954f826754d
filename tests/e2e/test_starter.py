"""The windowless starter Sagelot32w.exe under Wine, started with a command
line written exactly, as a shell, a shortcut or a script may write it: the
program it starts sees the very arguments it would have seen started
directly. Its output comes back through the starter's own redirected
handles, so the two runs can be compared byte for byte."""

import os
import shutil
import subprocess

import harness

# One saying, so that a run that shows one is the same every time.
SAYINGS = b"Eins\r\n"
# What follows the name on each line.
TAILS = ["", "-?", "-to:1", '"" -to:1', "x", '"a b" -to:1', "\t-to:1 \x01"]


class StarterArguments(harness.TargetTestCase):

    def setUp(self):
        super().setUp()
        if not self.target.windows:
            self.skipTest("the starter is the Windows program's")
        self.run_line = os.path.join(
            os.environ.get("SAGELOT_WIN32_HELPERS", ""), "run_line.exe")
        if not os.path.isfile(self.run_line):
            harness.missing(f"test helper not built: {self.run_line}")
        starter = os.path.join(os.path.dirname(self.target.binary),
                               "Sagelot32w.exe")
        if not os.path.isfile(starter):
            harness.missing(f"starter not built: {starter}")
        self.prog = self.program(SAYINGS)
        shutil.copy(starter, os.path.dirname(self.prog))

    def run_with(self, name, line):
        folder = self.target.shown_path(os.path.dirname(self.prog))
        p = subprocess.run(["wine", self.run_line, folder + "\\" + name, line],
                           stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=60, env=self.target.env())
        return p.returncode, p.stdout, p.stderr

    def test_the_program_gets_the_arguments_the_starter_was_given(self):
        for lead in ('', '""', '"" ""', '  '):
            for tail in TAILS:
                with self.subTest(lead=lead, tail=tail):
                    direct = self.run_with(
                        "Sagelot32.exe", f"{lead} Sagelot32.exe {tail}")
                    started = self.run_with(
                        "Sagelot32w.exe", f"{lead} Sagelot32w.exe {tail}")
                    self.assertEqual(started, direct)
                    # Either the saying or the help page: never silence.
                    self.assertTrue(direct[1], direct)


if __name__ == "__main__":
    harness.main()
