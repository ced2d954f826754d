"""The windowless starter Sagelot32w.exe under Wine, started as the shell
starts it (`cmd /c start "" /wait`, no standard handles): what the program
says comes up in one box, with the error icon when its status is not 0, and
the starter ends with that status; a -mb run shows only the program's own
box; ending the starter ends the program and its box. A stand-in program
beside it (talker.exe) says what it is told: both streams at once, far
more than a pipe holds, in UTF-8 or the OEM code page. Redirected runs give
the program the starter's own handles, and the longest line the program
takes goes through the starter as given. The uninstaller's waiter names
in its box what failed and why."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
import test_box
from test_box import CAPTION, Display

STARTER = "Sagelot32w.exe"
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "help.golden")
SHOTS = os.environ.get("SAGELOT_SHOTS_DIR", "")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def pids_of(start, image):
    """The processes whose command line (as Wine names it) begins with the
    bytes start and that run the file image (mapped, as a running program
    is): never one of another test's."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if not f.read().startswith(start):
                    continue
            with open(f"/proc/{pid}/maps", "rb") as f:
                if os.path.realpath(image).encode() in f.read():
                    found.append(int(pid))
        except (OSError, ValueError):
            pass
    return found


class OwnWine(harness.TargetTestCase):
    """A display and a Wine prefix of the class's own, whose wineserver
    belongs to that display, and the box's probe."""

    @classmethod
    def setUpClass(cls):
        if not harness.TARGET.windows:
            raise unittest.SkipTest("the Windows programs' boxes")
        test_box.need("Xvfb", "xdotool", "xprop", "evilwm", "import")
        cls.helpers = os.environ.get("SAGELOT_WIN32_HELPERS", "")
        for name in ("box_probe.exe", "talker.exe", "run_line.exe",
                     "in_job.exe"):
            if not os.path.isfile(os.path.join(cls.helpers, name)):
                harness.missing(f"{name} is not built: {cls.helpers or 'unset'}")
        cls.display = Display()
        cls.addClassCleanup(cls.display.stop)
        # A prefix of its own: its wineserver belongs to this display.
        prefix = tempfile.mkdtemp(prefix="sagelot-starter-wine-")
        cls.addClassCleanup(shutil.rmtree, prefix, True)
        env = cls.display.env()
        env.update(WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=env,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=60)
        for cmd in (["wineserver", "-p"], ["wineboot", "-i"]):
            subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=240, check=True)
        cls.env = env

    def probe(self, mode="utf8", caption="Sagelot32"):
        """The box's OK button's centre and its text in UTF-8."""
        p = subprocess.run(["wine", os.path.join(self.helpers, "box_probe.exe"),
                            "60", mode, caption], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=120)
        self.assertEqual(p.returncode, 0, f"no box with the caption {caption}")
        first, _, text = p.stdout.partition(b"\n")
        x, y = (int(v) for v in first.split())
        return x, y, text.decode("utf-8")

    def confirm(self, p, x, y):
        """Clicks OK until the run ends (a click can come before the box
        takes it); returns the run's status."""
        harness.repeat_until(lambda: self.display.click_at(x, y),
                             lambda: p.poll() is not None,
                             "the run to end on OK", tries=10, wait=10)
        return p.wait(timeout=60)


class Starter(OwnWine):

    def folder(self, asc=None, talker=False):
        """A folder with the program (or the stand-in in its place), the
        starter beside it and asc as the sayings file when given."""
        prog = self.program(asc)
        folder = os.path.dirname(prog)
        if talker:
            shutil.copy(os.path.join(self.helpers, "talker.exe"), prog)
        shutil.copy(os.path.join(os.path.dirname(harness.TARGET.binary),
                                 STARTER), folder)
        return folder

    def shell_start(self, folder, args):
        """The starter as the shell starts it: no standard handles."""
        p = subprocess.Popen(
            ["wine", "cmd", "/c", "start", "", "/wait",
             windows_path(os.path.join(folder, STARTER)), *args],
            env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, p, folder)
        return p

    def end(self, p, folder):
        """Ends a run that a failed test left, and its boxes with it."""
        if p.poll() is None:
            for pid in self.starters(folder):
                os.kill(pid, signal.SIGKILL)
            p.kill()
            p.wait()
            self.display.windows_gone(CAPTION)

    @staticmethod
    def starters(folder):
        """The starters running from folder, by the shell or by name."""
        image = os.path.join(folder, STARTER)
        return (pids_of(windows_path(image).encode() + b"\0", image) +
                pids_of(STARTER.encode() + b"\0", image))

    def icon(self, box):
        """The box's icon by its colour: Wine draws the error icon red and
        the information icon blue. A box not yet painted is looked at
        again, for a while."""
        deadline = time.monotonic() + 20
        while True:
            red = blue = 0
            for row in self.display.grab(box):
                for r, g, b in row:
                    if r > 150 and g < 100 and b < 100:
                        red += 1
                    elif b > 140 and b > r + 50 and b > g + 20:
                        blue += 1
            if red > 100 and red > 2 * blue:
                return "error"
            if blue > 100 and blue > 2 * red:
                return "information"
            if time.monotonic() > deadline:
                return f"neither (red {red}, blue {blue})"
            time.sleep(0.2)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            subprocess.run(["import", "-window", "root",
                            os.path.join(SHOTS, name)], env=self.env,
                           stdin=subprocess.DEVNULL, timeout=60, check=True)

    def box_of(self, p):
        box = self.display.wait_for_window(CAPTION, timeout=60)
        self.assertIsNotNone(box, f"no box; the run ended with {p.poll()}")
        return box

    def test_what_the_program_says_comes_up_in_one_box(self):
        with open(GOLDEN, "rb") as f:
            help_page = f.read().decode("ascii").strip("\r\n")
        missing = None
        # (case, sayings file, arguments, text shown, icon, status)
        cases = [("no sayings file at log-on", None, ["-mb", "-to:30"],
                  "report", "error", 1),
                 ("help page", b"A|B\r\n", ["-?"], help_page, "information",
                  0),
                 ("saying without -mb", b"A|\x84\r\n", [], "A\r\n\u00e4",
                  "information", 0)]
        for case, asc, args, text, icon, status in cases:
            with self.subTest(case):
                folder = self.folder(asc)
                if text == "report":
                    missing = harness.open_report(windows_path(
                        os.path.join(folder, "Sagelot32.asc")).encode(), 2)
                    text = missing.decode().strip("\r\n")
                p = self.shell_start(folder, args)
                box = self.box_of(p)
                x, y, shown = self.probe()
                self.assertEqual(shown, text)
                self.assertEqual(self.icon(box), icon)
                if asc is None:
                    self.shot("starter-failure-box.png")
                self.assertIsNone(p.poll(), "waits for the box")
                self.assertEqual(self.confirm(p, x, y), status)
                self.assertEqual(self.display.windows_gone(CAPTION), [])

    def test_a_box_run_shows_only_the_programs_box(self):
        folder = self.folder(b"Guten Morgen|good morning\r\n")
        p = self.shell_start(folder, ["-mb", "-to:30"])
        self.box_of(p)
        x, y, shown = self.probe()
        self.assertEqual(shown, "Guten Morgen\r\ngood morning")
        self.shot("starter-logon-box.png")
        # A second box would wait for a click of its own.
        self.assertEqual(self.confirm(p, x, y), 0)
        self.assertEqual(self.display.windows_gone(CAPTION), [])

    def test_ending_the_starter_ends_the_program_and_its_box(self):
        # Started by the shell, and inside a job of someone else's (a
        # scheduler's, Windows 7's compatibility assistant) that lets what
        # it starts leave it or not.
        for how in ("shell", "breakaway", "closed"):
            with self.subTest(how):
                folder = self.folder(b"A|B\r\n")
                if how == "shell":
                    p = self.shell_start(folder, ["-mb"])
                else:
                    p = subprocess.Popen(
                        ["wine", os.path.join(self.helpers, "in_job.exe"),
                         how, windows_path(os.path.join(folder, STARTER)),
                         STARTER + " -mb"], env=self.env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
                    self.addCleanup(self.end, p, folder)
                self.box_of(p)
                starter = self.starters(folder)
                program = pids_of(b"Sagelot32.exe\0",
                                  os.path.join(folder, "Sagelot32.exe"))
                self.assertEqual(len(starter), 1, starter)
                self.assertTrue(program, "the program's process")
                ended = time.monotonic()
                os.kill(starter[0], signal.SIGKILL)
                self.assertEqual(
                    self.display.windows_gone(CAPTION, timeout=10), [],
                    "the box is gone")
                harness.wait_for(lambda: not any(
                    os.path.exists(f"/proc/{pid}") for pid in program),
                    "the program to end", timeout=10)
                self.assertLess(time.monotonic() - ended, 10)
                p.wait(timeout=30)

    def test_both_streams_in_any_amount_decoded_as_written(self):
        # (case, what the stand-in says, text shown (a prefix where the
        # rest was cut), status, icon)
        cases = [
            # Far wider than the screen: its icon is off it.
            ("a megabyte on standard error first", ["2:x1000000", "1:4869"],
             "Hi\r\n\r\nxxxx", 7, None),
            ("a status not 0", ["2:4f6f7073"], "Oops", 7, "error"),
            ("OEM code page", ["1:8461"], "\u00e4a", 0, "information"),
            ("UTF-8", ["1:c3a4e282ac0d0a"], "\u00e4\u20ac", 0, "information"),
            ("its own line", ["1:line", "2:4f4b"],
             "Sagelot32.exe 0 1:line 2:4f4b\r\n\r\nOK", 0, "information"),
        ]
        for case, says, text, status, icon in cases:
            with self.subTest(case):
                folder = self.folder(talker=True)
                p = self.shell_start(folder, [str(status), *says])
                box = self.box_of(p)
                x, y, shown = self.probe()
                if len(text) < len(shown):
                    self.assertTrue(shown.startswith(text), shown[:100])
                    self.assertTrue(shown.endswith("\u2026"), shown[-100:])
                    self.assertLess(len(shown), 32768)
                else:
                    self.assertEqual(shown, text)
                if icon:
                    self.assertEqual(self.icon(box), icon)
                self.assertEqual(self.confirm(p, x, y), status)
                self.assertEqual(self.display.windows_gone(CAPTION), [])

    def test_nothing_said_no_box(self):
        folder = self.folder(talker=True)
        p = self.shell_start(folder, ["3"])
        self.assertEqual(p.wait(timeout=60), 3)
        self.assertEqual(self.display.windows(CAPTION), [])

    def test_redirected_runs_keep_their_handles_and_lines_go_through(self):
        # The program's own help page through a pipe, as from a script.
        folder = self.folder(b"A|B\r\n")
        r = subprocess.run(["wine", os.path.join(folder, STARTER), "-?"],
                           env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        with open(GOLDEN, "rb") as f:
            self.assertEqual((r.returncode, r.stdout), (0, f.read()))
        self.assertEqual(self.display.windows(CAPTION), [])
        # The longest line the program is started with, as a shell starts
        # the starter by its bare name: the stand-in gets the same
        # arguments behind its own bare name, the full path in no line.
        folder = self.folder(talker=True)
        longest = self.longest_line(folder)
        self.assertGreater(longest, 32000)
        said = self.run_line(folder, STARTER, longest - 1)
        self.assertEqual(said[0], 0, said)
        self.assertEqual(said[1], "Sagelot32.exe " + self.tail(STARTER,
                                                               longest - 1))

    @staticmethod
    def tail(name, length):
        tail = "0 1:line 0:"
        return tail + "p" * (length - len(name) - 1 - len(tail))

    def run_line(self, folder, name, length):
        """Starts name in folder with a line of length characters, name and
        tail(); its status and what it wrote."""
        r = subprocess.run(["wine", os.path.join(self.helpers, "run_line.exe"),
                            windows_path(os.path.join(folder, name)),
                            name + " " + self.tail(name, length)],
                           env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        return r.returncode, r.stdout.decode()

    def longest_line(self, folder):
        """The longest line the stand-in, as Sagelot32.exe, takes. Windows
        takes 32,766 characters; Wine adds words of its own as it starts a
        program (about 95 in Wine 8), so less."""
        works, fails = 1000, 32767
        while fails - works > 1:
            length = (works + fails) // 2
            status, out = self.run_line(folder, "Sagelot32.exe", length)
            if status == 0 and len(out) == length:
                works = length
            else:
                fails = length
        return works

class Waiter(OwnWine):
    """The uninstaller's waiter, Sagelot32-uninstall.exe, where it cannot
    start the uninstaller: its box names what failed, where, and the
    system's word why; /S says nothing. Status 5 either way."""

    def test_each_failure_names_what_failed_and_why(self):
        build = os.environ.get("SAGELOT_WIN32_BUILD_DIR", "")
        waiter = os.path.join(build, "setup-uninstaller",
                              "Sagelot32-uninstall.exe")
        if not os.path.isfile(waiter):
            harness.missing(f"the waiter is not built: {waiter}")
        folder = os.path.join(self.dir, "Sagelot32")
        os.makedirs(folder)
        shutil.copy(waiter, folder)
        core = windows_path(os.path.join(folder,
                                         "Sagelot32-uninstall-core.exe"))
        # Where the copy would go: TEMP and TMP, and the user's local
        # application data where TEMP is too deep.
        missing = windows_path(os.path.join(self.dir, "no-such-folder"))
        deep = "C:\\" + "\\".join(["d" * 60] * 4)
        # (case, TEMP, LOCALAPPDATA, what the box says first, the system's
        # code)
        cases = [("no uninstaller beside it", None, None,
                  "The copy of the uninstaller:\r\n" + core + "\r\nto\r\n", 2),
                 ("a TEMP that is not there, nor the local application "
                  "data", missing, missing,
                  "The folder for its copy:\r\n" + missing +
                  "\\Sagelot32-uninstall-", 3),
                 # Where TEMP fails, the copy goes to the local application
                 # data: only the uninstaller is missing then.
                 ("a TEMP that is not there", missing, None,
                  "The copy of the uninstaller:\r\n" + core + "\r\nto\r\n", 2),
                 ("no room in TEMP nor in the local application data", deep,
                  deep, "No folder for its copy: the temporary folder's path "
                  "is too long:\r\n" + deep + "\\\r\n", 206)]
        for case, temp, local, says, code in cases:
            for silent in (False, True):
                with self.subTest(case, silent=silent):
                    line = ""
                    if temp:
                        line += f"set TEMP={temp}&& set TMP={temp}&& "
                    if local:
                        line += f"set LOCALAPPDATA={local}&& "
                    line += windows_path(os.path.join(
                        folder, "Sagelot32-uninstall.exe"))
                    p = subprocess.Popen(
                        ["wine", "cmd", "/c", line + (" /S" if silent else "")],
                        env=self.env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    self.addCleanup(lambda: p.poll() is None and p.kill())
                    if silent:
                        self.assertEqual(p.wait(timeout=60), 5)
                        self.assertEqual(
                            self.display.windows("^Sagelot32 Uninstall$"), [])
                        continue
                    x, y, text = self.probe(caption="Sagelot32 Uninstall")
                    head = ("Sagelot32's uninstaller could not be started."
                            "\r\n\r\n")
                    self.assertTrue(text.startswith(head + says), text)
                    self.assertTrue(text.endswith(f" ({code})"), text)
                    self.assertEqual(self.confirm(p, x, y), 5)
                    # Nothing of its own is left.
                    self.assertEqual(os.listdir(folder),
                                     ["Sagelot32-uninstall.exe"])


if __name__ == "__main__":
    harness.main()
