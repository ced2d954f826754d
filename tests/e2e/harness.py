"""Runs the built programs as a user would: the Linux program directly, the
Windows program under Wine. Each test copies the program into a fresh folder
with the sayings file it needs, since the program looks for that file beside
itself."""

import argparse
import atexit
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

CI = os.environ.get("CI") == "true"
SKIP = 77
# The Linux box's helper, beside the program.
HELPER = "sagelot32-box"


# Set once the tests run: before that a missing tool ends the whole script.
_testing = False
# What the rows skipped for want of a tool or a right.
_missed = []


def missing(reason):
    """A tool or a right the tests need is not to be had: under CI that
    fails; else a skip, of the row inside a test, of the whole script (its
    skip code, which CTest counts) before the tests run."""
    if CI:
        if _testing:
            raise AssertionError(f"{reason} (required under CI=true)")
        print(f"FAIL: {reason} (required under CI=true)")
        sys.exit(1)
    if _testing:
        _missed.append(reason)
        raise unittest.SkipTest(reason)
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def openpty():
    """A pseudo-terminal (master, slave), or a skip where there is none to
    be had (a build root without /dev/pts)."""
    try:
        return os.openpty()
    except OSError as e:
        missing(f"no pseudo-terminal here: {e}")


class Result:
    def __init__(self, status, out, err, seconds):
        self.status, self.out, self.err, self.seconds = status, out, err, seconds

    def __repr__(self):
        return (f"status={self.status} out={self.out[:300]!r} "
                f"err={self.err[:300]!r} seconds={self.seconds:.2f}")


class Target:
    """One built program and how to start it."""

    def __init__(self, name):
        self.name = name
        # The arm64 program is the Linux program, run under qemu-user.
        self.emulator = []
        if name == "win32":
            self.binary = os.environ.get("SAGELOT_WIN32_BIN", "")
            self.exe_name, self.asc_name = "Sagelot32.exe", "Sagelot32.asc"
        else:
            variable = "SAGELOT_ARM64_BIN" if name == "arm64" else "SAGELOT_LINUX_BIN"
            self.binary = os.environ.get(variable, "")
            self.exe_name, self.asc_name = "sagelot32", "sagelot32.asc"
        if not os.path.isfile(self.binary):
            missing(f"{name} program not built: {self.binary or 'unset'}")
        if name == "win32" and shutil.which("wine") is None:
            missing("wine is not installed")
        if name == "arm64":
            self.emulator = os.environ.get("SAGELOT_EMULATOR", "").split()
            if not self.emulator or shutil.which(self.emulator[0]) is None:
                missing(f"the emulator is not installed: "
                        f"{self.emulator or 'SAGELOT_EMULATOR unset'}")

    @property
    def system(self):
        """The system whose rules the program follows: linux or win32."""
        return "win32" if self.windows else "linux"

    @property
    def windows(self):
        return self.name == "win32"

    @property
    def line_end(self):
        """How the program ends its lines: CR LF on Windows, LF on Linux."""
        return b"\r\n" if self.windows else b"\n"

    def native(self, crlf):
        """Output written here with CR LF line ends, as this program ends
        its lines."""
        return crlf.replace(b"\r\n", self.line_end)

    def install(self, folder, asc=None, helper=True):
        """Copies the program into folder, with asc (bytes) as its sayings
        file when given, and on Linux its box's helper beside it unless told
        not to. Returns the program's path."""
        os.makedirs(folder, exist_ok=True)
        prog = os.path.join(folder, self.exe_name)
        shutil.copy(self.binary, prog)
        if helper and not self.windows:
            shutil.copy(os.path.join(os.path.dirname(self.binary), HELPER),
                        folder)
        if asc is not None:
            with open(os.path.join(folder, self.asc_name), "wb") as f:
                f.write(asc)
        return prog

    def command(self, prog, args):
        if self.windows:
            return ["wine", prog, *args]
        return [*self.emulator, prog, *args]

    def shown_path(self, path):
        """A path as the program itself names it."""
        if self.windows:
            return "Z:" + os.path.abspath(path).replace("/", "\\")
        return os.path.abspath(path)

    def env(self):
        env = dict(os.environ)
        # Console runs never need a display; box tests set their own.
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def own_box_env(self, env):
        """env with GTK out of the helper's reach (a library of that name
        without its functions), so that the Linux box is the helper's own."""
        env = dict(env)
        if not self.windows:
            folder = os.environ.get("SAGELOT_NO_GTK_DIR", "")
            if not os.path.isfile(os.path.join(folder, "libgtk-3.so.0")):
                missing(f"the stand-in for GTK is not built: {folder or 'unset'}")
            env["LD_LIBRARY_PATH"] = folder
        return env

    def run(self, prog, args=(), timeout=60, **kwargs):
        start = time.monotonic()
        p = subprocess.run(self.command(prog, list(args)),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=timeout,
                           env=kwargs.pop("env", self.env()), **kwargs)
        return Result(p.returncode, p.stdout, p.stderr,
                      time.monotonic() - start)


def wait_for(predicate, what, timeout=60, interval=0.05):
    """Calls predicate until it returns something true, and returns that.
    The deadline is generous, there for a fault and not for the pace of a
    busy machine; when it passes the test fails, naming what it waited
    for."""
    deadline = time.monotonic() + timeout
    while True:
        got = predicate()
        if got:
            return got
        if time.monotonic() >= deadline:
            raise AssertionError(f"waited {timeout} s for {what}")
        time.sleep(interval)


def wait_for_focus(display, window, timeout=60):
    """Gives window the keyboard focus of display and waits until it holds
    it, asking again every second while it does not: a window just mapped
    may not take the focus yet, and a window manager on a busy machine may
    hand it over late, or to another window. A key sent meanwhile is lost.
    display is a test_box.Display, or anything with its xdotool(*args,
    check=False). Fails naming the window when the deadline passes."""
    window = str(window)
    deadline = time.monotonic() + timeout
    while True:
        # A window manager that speaks _NET_ACTIVE_WINDOW raises the window
        # too; without one, or with one that does not, the X server's own
        # focus is set.
        display.xdotool("windowactivate", window, check=False)
        display.xdotool("windowfocus", window, check=False)
        asked = time.monotonic()
        while time.monotonic() < min(asked + 1, deadline):
            if display.xdotool("getwindowfocus",
                               check=False).strip() == window:
                return
            time.sleep(0.05)
        if time.monotonic() >= deadline:
            raise AssertionError(f"waited {timeout} s for window {window} "
                                 f"to hold the keyboard focus")


def repeat_until(act, done, what, tries=5, wait=3.0):
    """Does act (a key press, a click) and waits up to wait seconds for
    done() to come true; while it does not, acts again, up to tries times
    in all. A window that is up may still let an input pass (it has not
    taken the focus in the toolkit yet, or draws its first frame), and a
    user would press again. act may first wait for what the input needs
    (wait_for_focus). Returns done()'s value and the moment (monotonic) the
    last act returned, its input sent, from which a test measures how soon
    a behaviour followed the input. An act that fails (xdotool on a window
    that has just gone) counts when done() comes true within the wait.

    wait is a bound on how soon the state follows an input that arrived,
    so it must be generous: an input repeated on a state that has changed
    acts on that state (a second Next clicks on the next page). Fails
    naming what it waited for."""
    for _ in range(tries):
        try:
            act()
            failed = None
        except (AssertionError, subprocess.SubprocessError) as e:
            failed = e
        moment = time.monotonic()
        deadline = moment + wait
        while True:
            got = done()
            if got:
                return got, moment
            if time.monotonic() >= deadline:
                break
            time.sleep(0.05)
        if failed is not None:
            raise failed
    raise AssertionError(f"{what}: not after {tries} tries, "
                         f"{wait} s after each")


def read_output(stream, what, size=None, timeout=60):
    """Reads a process's output (a pipe, or the master side of a
    pseudo-terminal) until size bytes have come, or with size None until it
    closes, and returns the bytes and the moment (monotonic) the first of
    them came, or None. Fails naming what it waited for when the deadline
    passes first, or when the output ends short of size."""
    fd = stream if isinstance(stream, int) else stream.fileno()
    got, first = b"", None
    deadline = time.monotonic() + timeout
    while size is None or len(got) < size:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"waited {timeout} s for {what}; "
                                 f"got {len(got)} bytes: {got[-300:]!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536 if size is None else size - len(got))
        except OSError:  # a terminal whose last other end has closed
            chunk = b""
        if not chunk:
            if size is None:
                break
            raise AssertionError(f"the output ended before {what}; "
                                 f"got {len(got)} bytes: {got[-300:]!r}")
        if first is None:
            first = time.monotonic()
        got += chunk
    return got, first


def read_terminal(master, timeout=60):
    """Everything that arrives on the master side of a pseudo-terminal until
    it closes, when the program and all it started have let go of it, and
    the moment (monotonic) the first of it came, or None. (A closed
    terminal gives what was written to it before it says so.)"""
    return read_output(master, "the terminal to close", timeout=timeout)


def open_report(shown, code, line_end=b"\r\n"):
    """The six-line report for a sayings file that does not open, with the
    path as shown (bytes) and the code, its lines ended in line_end (the
    target's line_end)."""
    code = str(code).encode()
    return (b"--\r\nProblem mit der Sagelots-Textdatei \"" + shown +
            b"\".\r\nFehler: " + code +
            b"\r\nProblem with Sagelot's-textfile \"" + shown +
            b"\".\r\nError: " + code + b"\r\n\r\n").replace(b"\r\n", line_end)


TARGET = None


class TargetTestCase(unittest.TestCase):
    """A test case with a fresh folder and the target of this run."""

    def setUp(self):
        self.target = TARGET
        self.dir = tempfile.mkdtemp(prefix="sagelot-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def program(self, asc=None, folder=None, helper=True):
        """The program installed in a folder of its own: a program, or a
        helper's child, that is still on its way out cannot be copied
        over."""
        if folder is None:
            self.programs = getattr(self, "programs", 0) + 1
            folder = "prog" if self.programs == 1 else f"prog{self.programs}"
        return self.target.install(os.path.join(self.dir, folder), asc,
                                   helper)


def main():
    global TARGET
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", choices=["linux", "win32", "arm64"],
                        required=True)
    args, rest = parser.parse_known_args()
    TARGET = Target(args.target)
    if not TARGET.windows:
        # The Linux program reads the user's own sayings first: the tester's
        # own must not stand in for the ones a test puts beside it.
        config = tempfile.mkdtemp(prefix="sagelot-config-")
        atexit.register(shutil.rmtree, config, True)
        # Searchable by the other user some tests run the program as.
        os.chmod(config, 0o755)
        os.environ["XDG_CONFIG_HOME"] = config
    run_tests([sys.argv[0], "-v", *rest])


def run_tests(argv):
    """unittest.main, whose status CTest reads: a failure fails; a row
    skipped for want of a tool or a right (missing) makes the script a
    skip, so that what did not run is counted; else it passes."""
    global _testing
    _testing = True
    result = unittest.main(argv=argv, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if _missed:
        print(f"SKIP: {len(_missed)} could not run: " +
              "; ".join(sorted(set(_missed))))
        sys.exit(SKIP)
    sys.exit(0)
