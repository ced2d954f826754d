"""Runs started at the same moment draw independently: a pair of runs on a
file of n lines agrees about one time in n, as chance has it. (The draw
used to be seeded with the milliseconds since midnight alone, so that two
runs started in the same millisecond always showed the same saying.)"""

import subprocess

import harness

LINES = 10
# Pairs, and the bounds on how many agree: for the Linux program 200 pairs
# (20 expected, a standard deviation of 4.2), for the Windows one, whose
# starts under Wine cost far more, 60 (6 expected, 2.3).
PAIRS = {"linux": (200, 4, 45), "win32": (60, 0, 20)}


class Seed(harness.TargetTestCase):

    def test_pairs_started_together_agree_as_chance_has_it(self):
        sayings = [b"saying %d" % i for i in range(LINES)]
        prog = self.program(b"".join(s + b"\r\n" for s in sayings))
        pairs, low, high = PAIRS[self.target.name]
        command = self.target.command(prog, [])
        env = self.target.env()
        agree = 0
        seen = set()
        for _ in range(pairs):
            runs = [subprocess.Popen(command, env=env,
                                     stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                    for _ in range(2)]
            outs = []
            for p in runs:
                out, err = p.communicate(timeout=60)
                self.assertEqual((p.returncode, err), (0, b""), out)
                self.assertTrue(out.endswith(self.target.line_end), out)
                self.assertIn(out[:-len(self.target.line_end)], sayings)
                outs.append(out)
            seen.update(outs)
            agree += outs[0] == outs[1]
        self.assertEqual(len(seen), LINES, "every line is drawn")
        self.assertGreaterEqual(agree, low, f"{agree} of {pairs} pairs agree")
        self.assertLessEqual(agree, high, f"{agree} of {pairs} pairs agree")


if __name__ == "__main__":
    harness.main()
