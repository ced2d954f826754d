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


class UserSayings(harness.TargetTestCase):
    """A user's own sayings in their configuration folder come before the
    system's beside the program."""

    def put(self, path, saying):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(saying)

    def run_as_user(self, prog, home, config_home=None):
        env = self.target.env()
        env["HOME"] = home
        env.pop("XDG_CONFIG_HOME", None)
        if config_home is not None:
            env["XDG_CONFIG_HOME"] = config_home
        return self.target.run(prog, env=env, timeout=30)

    def test_the_users_file_where_there_is_one(self):
        home = os.path.join(self.dir, "home")
        mine = os.path.join(home, ".config", "sagelot32", "sagelot32.asc")
        cfg = os.path.join(self.dir, "cfg")
        elsewhere = os.path.join(cfg, "sagelot32", "sagelot32.asc")
        wisdom = os.path.join(home, ".config", "wisdom", "wisdom.asc")
        # (what, files (path, saying), program's name, XDG_CONFIG_HOME,
        # the saying)
        cases = [
            ("no file of the user's: the system's", [], "sagelot32", None,
             b"system's"),
            ("~/.config", [(mine, b"mine")], "sagelot32", None, b"mine"),
            ("XDG_CONFIG_HOME", [(mine, b"mine"), (elsewhere, b"there")],
             "sagelot32", cfg, b"there"),
            ("XDG_CONFIG_HOME without the file: the system's",
             [(mine, b"mine")], "sagelot32", cfg, b"system's"),
            ("a relative XDG_CONFIG_HOME is passed over", [(mine, b"mine")],
             "sagelot32", "cfg", b"mine"),
            ("a renamed program's own", [(mine, b"mine"), (wisdom, b"wise")],
             "wisdom", None, b"wise"),
            ("a renamed program, none of its own: its own beside it",
             [(mine, b"mine")], "wisdom", None, b"system's"),
        ]
        for what, files, name, config_home, saying in cases:
            with self.subTest(what):
                shutil.rmtree(home, True)
                shutil.rmtree(cfg, True)
                for path, text in files:
                    self.put(path, text + b"\r\n")
                folder = os.path.join(self.dir, "prog-" + name)
                prog = self.program(b"system's\r\n", folder=folder)
                if name != "sagelot32":
                    renamed = os.path.join(folder, name)
                    os.rename(prog, renamed)
                    os.rename(os.path.join(folder, "sagelot32.asc"),
                              renamed + ".asc")
                    prog = renamed
                r = self.run_as_user(prog, home, config_home)
                self.assertEqual((r.status, r.out), (0, saying + b"\n"), r)

    def test_a_users_file_that_does_not_open_is_reported(self):
        home = os.path.join(self.dir, "h\u00f6me & $5")
        mine = os.path.join(home, ".config", "sagelot32", "sagelot32.asc")
        os.makedirs(mine)
        prog = self.program(b"system's\r\n")
        r = self.run_as_user(prog, home)
        self.assertEqual((r.status, r.out),
                         (1, harness.open_report(mine.encode(), "21", b"\n")),
                         r)

    def test_a_file_in_place_of_the_users_folder_is_no_file_of_theirs(self):
        home = os.path.join(self.dir, "home")
        self.put(os.path.join(home, ".config", "sagelot32"), b"not a folder")
        prog = self.program(b"system's\r\n")
        r = self.run_as_user(prog, home)
        self.assertEqual((r.status, r.out), (0, b"system's\n"), r)


if __name__ == "__main__":
    harness.main()
