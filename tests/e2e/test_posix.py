"""What only the Linux program can show: a terminal and file permissions.
The faults both programs share are in test_faults.py."""

import os
import shutil
import subprocess
import time

import harness


class Posix(harness.TargetTestCase):

    def report(self, prog, code):
        asc = os.path.join(os.path.dirname(prog), "sagelot32.asc").encode()
        return harness.open_report(asc, code.decode(), b"\n")

    def test_terminal_gets_the_saying_before_the_wait(self):
        prog = self.program(b"now|then\r\n")
        master, slave = harness.openpty()
        start = time.monotonic()
        p = subprocess.Popen([prog, "-to:6"], stdout=slave,
                             stderr=subprocess.DEVNULL)
        self.addCleanup(p.kill)
        os.close(slave)
        try:
            got, first = harness.read_terminal(master)
        finally:
            os.close(master)
        ended = time.monotonic()
        p.wait(timeout=30)
        # The terminal turns each LF into CR LF on its way out (onlcr): the
        # program wrote LF alone, else a CR would come twice.
        self.assertEqual(got, b"now\r\nthen\r\n")
        self.assertEqual(p.returncode, 0)
        self.assertGreaterEqual(ended - start, 6.0)
        # Measured from the saying's arrival, not the start, so that a slow
        # start on a busy machine does not count: a saying held back to the
        # end would come with it.
        self.assertGreater(ended - first, 3.0,
                           "the saying comes before the wait, not at its end")

    def test_unreadable_file_reports_code_13(self):
        prog = self.program(b"secret\r\n")
        os.chmod(os.path.join(os.path.dirname(prog), "sagelot32.asc"), 0)
        cmd = [prog]
        if os.geteuid() == 0:
            # Root reads everything; run as nobody to see the refusal.
            setpriv = shutil.which("setpriv")
            if setpriv is None:
                harness.missing("setpriv is not installed")
            os.chmod(self.dir, 0o755)
            os.chmod(os.path.dirname(prog), 0o755)
            cmd = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                   prog]
        r = subprocess.run(cmd, capture_output=True, timeout=30)
        if cmd[0] != prog and r.returncode == 127 and r.stderr.startswith(b"setpriv:"):
            # setpriv could not drop root's rights (a root without /proc).
            harness.missing(f"no dropping root here: {r.stderr!r}")
        self.assertEqual((r.returncode, r.stdout), (1, self.report(prog, b"13")))

    def test_pipe_or_device_in_place_of_the_file_is_refused(self):
        # Neither can be read twice; a FIFO would block the open, /dev/zero
        # would never end the count.
        makers = {"fifo": os.mkfifo,
                  "device": lambda path: os.symlink("/dev/zero", path)}
        for kind, make in makers.items():
            with self.subTest(kind):
                prog = self.program(None, folder=kind)
                make(os.path.join(os.path.dirname(prog), "sagelot32.asc"))
                r = self.target.run(prog, timeout=20)
                self.assertEqual((r.status, r.out), (1, self.report(prog, b"22")), r)


if __name__ == "__main__":
    harness.main()
