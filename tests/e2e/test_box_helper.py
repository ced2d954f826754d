"""The Linux box's helper under what a desktop can do to it: a compositor
whose queue is full, that never answers or that is not there, a session bus
that never answers, a window manager that never maps a window, a helper
that dies, lingers, floods its channel or cannot be run, descriptors and an
ignored SIGCHLD inherited from the caller, the program killed under its
box, and boxes on screens too small for them. Every run ends on time, with
its box or with the one line that says why."""

import os
import platform
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import harness
import test_gtk_box
from test_box import CAPTION, Display, Run, ink_bands, need, own_lines
from test_gtk_box import find_gtk, processes_with

NOT_ANSWERING = b"Sagelot32: no message box: the display does not answer."
NEVER_SHOWN = b"Sagelot32: no message box: the box never came up on the screen."
SIGNAL_11 = (b"Sagelot32: message box gone: the box's helper sagelot32-box "
             b"ended with signal 11.")
MISSING = (b"Sagelot32: no message box: the box's helper sagelot32-box is "
           b"missing beside the program.")
NOT_RUNNABLE = (b"Sagelot32: no message box: the box's helper sagelot32-box "
                b"could not start: Permission denied.")
NOT_IN_TIME = (b"Sagelot32: no message box: the box did not come up within "
               b"the time.")
NO_COMPOSITOR = (b"Sagelot32: no message box: no display found "
                 b"(WAYLAND_DISPLAY).")
NO_DISPLAY_EITHER = (b"Sagelot32: no message box: no display found "
                     b"(WAYLAND_DISPLAY, DISPLAY).")
# The flooding helper's bound: its 10 s and a little (the program's own
# processor time, the helper's with it, stays far below the time).
FLOOD_MOST_SECONDS = 10.5
FLOOD_MOST_CPU = 0.5

# A window manager that takes every map request and never maps the window.
BLACK_HOLE_WM = r"""
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
d = x.XOpenDisplay(sys.argv[1].encode())
x.XSelectInput(d, x.XDefaultRootWindow(d), 1 << 20)  # SubstructureRedirect
x.XSync(d, 0)
print("ready", flush=True)
event = ctypes.create_string_buffer(256)
while True:
    x.XNextEvent(d, event)
"""


def full_unix_listener(path):
    """A listener at path whose queue takes no one more, and the clients
    that fill it."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.listen(0)
    waiting = []
    for _ in range(64):
        c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        c.setblocking(False)
        try:
            c.connect(path)
        except (BlockingIOError, OSError):
            c.close()
            break
        waiting.append(c)
    return s, waiting


def vanishing_display(display):
    """A TCP display (127.0.0.1:n) that passes its first connection on to
    display (an Xvfb) and then is gone, as a server that dies after the
    helper's first look. Returns its DISPLAY and a stop."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    for n in range(50, 150):
        try:
            listener.bind(("127.0.0.1", 6000 + n))
            break
        except OSError:
            continue
    else:
        raise RuntimeError("no free X display port")
    listener.listen(1)
    stop = threading.Event()

    def pump(source, sink):
        try:
            while not stop.is_set():
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def serve():
        try:
            client, _ = listener.accept()
        except OSError:
            return
        # Gone for every later connection.
        listener.close()
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.connect("/tmp/.X11-unix/X" + display.name.lstrip(":"))
        threading.Thread(target=pump, args=(client, server),
                         daemon=True).start()
        pump(server, client)

    threading.Thread(target=serve, daemon=True).start()

    def close():
        stop.set()
        listener.close()

    return f"127.0.0.1:{n}", close


def fake_helper(folder, body, mode=0o755):
    """A helper that runs body under sh, its socket as standard input and
    output."""
    path = os.path.join(folder, harness.HELPER)
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec <&3 >&3\n" + body + "\n")
    os.chmod(path, mode)


class BoxHelper(harness.TargetTestCase):

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.windows:
            raise unittest.SkipTest("the helper is the Linux box's")
        need("Xvfb", "xdotool", "xprop", "xwininfo", "evilwm")
        if find_gtk() is None:
            harness.missing("libgtk-3.so.0 is not installed (libgtk-3-0)")

    def setUp(self):
        super().setUp()
        self.runtime = tempfile.mkdtemp(prefix="sagelot-run-")
        os.chmod(self.runtime, 0o700)
        self.addCleanup(__import__("shutil").rmtree, self.runtime, True)
        # Marks this test's processes, to find what is left of them.
        self.mark = f"SAGELOT_TEST_RUN={os.getpid()}-{id(self)}"

    def env(self, display=None, **extra):
        env = self.target.env()
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["XDG_RUNTIME_DIR"] = self.runtime
        if display is not None:
            env["DISPLAY"] = display.name
        name, value = self.mark.split("=", 1)
        env[name] = value
        env.update(extra)
        return env

    def display(self, **kwargs):
        d = Display(**kwargs)
        self.addCleanup(d.stop)
        return d

    def start(self, args, env, prog=None, **popen):
        prog = prog or self.program(b"A|B\r\n")
        run = Run(self.target, prog, args, env, **popen)
        self.addCleanup(run.kill)
        return run

    def left_behind(self):
        return processes_with(self.mark.encode())

    def assert_one_line(self, r, line):
        self.assertEqual(r.status, 0, r)
        self.assertEqual(own_lines(r.err).splitlines()[1:], [line], r)

    def test_a_compositor_with_a_full_queue_leaves_the_box_to_x(self):
        d = self.display()
        listener, waiting = full_unix_listener(
            os.path.join(self.runtime, "wayland-full"))
        self.addCleanup(lambda: [c.close() for c in waiting + [listener]])
        run = self.start(["-mb", "-to:20"],
                         self.env(d, WAYLAND_DISPLAY="wayland-full"))
        self.assertIsNotNone(d.wait_for_window(CAPTION, timeout=8),
                             f"no box on X: {run.ended_how()}")
        self.assertLess(time.monotonic() - run.start, 8)

    def test_a_silent_compositor_says_it_does_not_answer(self):
        # Alone, or beside an X display that is not there: the same line
        # whether the run's time ends during the look at it or after.
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(os.path.join(self.runtime, "wayland-silent"))
        listener.listen(16)
        self.addCleanup(listener.close)
        for x in (None, ":3999"):
            for args, least, most in ((["-mb", "-to:1"], 1.0, 4.0),
                                      (["-mb", "-to:5"], 5.0, 8.0)):
                with self.subTest(args=args, DISPLAY=x):
                    env = self.env(WAYLAND_DISPLAY="wayland-silent")
                    if x is not None:
                        env["DISPLAY"] = x
                    r = self.start(args, env).wait()
                    self.assert_one_line(r, NOT_ANSWERING)
                    self.assertGreater(r.seconds, least, r)
                    self.assertLess(r.seconds, most, r)

    def test_a_compositor_that_is_not_there_is_named(self):
        # The line names what the user set: the compositor alone, or both.
        for x, line in ((None, NO_COMPOSITOR), (":3999", NO_DISPLAY_EITHER)):
            with self.subTest(DISPLAY=x):
                env = self.env(WAYLAND_DISPLAY="wayland-nothing-here")
                if x is not None:
                    env["DISPLAY"] = x
                r = self.start(["-mb"], env).wait()
                self.assert_one_line(r, line)
                self.assertLess(r.seconds, 3, r)

    def silent_bus(self):
        """The address of a session bus that takes the connection and never
        answers."""
        bus_path = os.path.join(self.runtime, "silent-bus")
        bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        bus.bind(bus_path)
        bus.listen(16)
        self.addCleanup(bus.close)
        return "unix:path=" + bus_path

    def test_a_silent_session_bus_gives_way_to_the_own_box(self):
        d = self.display()
        env = self.env(d, DBUS_SESSION_BUS_ADDRESS=self.silent_bus())
        # The display answered: a run whose time ends while GTK waits for
        # the bus says the box was still coming up.
        r = self.start(["-mb", "-to:2"], env).wait()
        self.assert_one_line(r, NOT_IN_TIME)
        self.assertLess(r.seconds, 5, r)
        run = self.start(["-mb", "-to:20"], env)
        deadline = time.monotonic() + 9
        while time.monotonic() < deadline and not d.windows("^OK$"):
            time.sleep(0.1)
        self.assertEqual(len(d.windows("^OK$")), 1,
                         f"the own box's OK button: {run.ended_how()}")

    def test_a_silent_session_bus_on_wayland_is_a_box_not_up_in_time(self):
        # The compositor answers all along: whenever the run's time ends,
        # alone or beside an X display that is not there, the box was
        # still coming up.
        need("weston")
        _, env = test_gtk_box.WaylandBox.compositor(self)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.silent_bus()
        for x, args, least, most in ((None, ["-mb", "-to:2"], 2.0, 5.0),
                                     (None, ["-mb", "-to:5"], 5.0, 8.0),
                                     (":3999", ["-mb", "-to:5"], 5.0, 8.0)):
            with self.subTest(args=args, DISPLAY=x):
                run_env = dict(env)
                if x is not None:
                    run_env["DISPLAY"] = x
                r = self.start(args, run_env).wait()
                self.assert_one_line(r, NOT_IN_TIME)
                self.assertGreater(r.seconds, least, r)
                self.assertLess(r.seconds, most, r)

    def test_a_window_manager_that_never_maps_the_box(self):
        d = self.display(window_manager=False)
        wm = subprocess.Popen([sys.executable, "-c", BLACK_HOLE_WM, d.name],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (wm.kill(), wm.wait()))
        self.assertEqual(wm.stdout.readline().strip(), b"ready")
        r = self.start(["-mb"], self.env(d)).wait(timeout=30)
        self.assert_one_line(r, NEVER_SHOWN)
        self.assertLess(r.seconds, 14, r)
        self.assertEqual(self.left_behind(), [], "nothing left behind")

    def test_fake_helpers_that_die_linger_or_are_missing(self):
        # (what the helper does, arguments, its one line or none, most s,
        # its mode)
        cases = [
            ("cat >/dev/null; printf U; kill -SEGV $$", ["-mb", "-to:3"],
             SIGNAL_11, 6.0, 0o755),
            ("cat >/dev/null; printf UC; exec sleep 100", ["-mb"], None, 4.0,
             0o755),
            (None, ["-mb", "-to:2"], MISSING, 4.0, None),
            ("printf UC", ["-mb"], NOT_RUNNABLE, 2.0, 0o644),
        ]
        for i, (body, args, line, most, mode) in enumerate(cases):
            with self.subTest(body=body, mode=mode):
                prog = self.program(b"A\r\n", folder=f"fake{i}",
                                    helper=body is not None)
                if body is not None:
                    fake_helper(os.path.dirname(prog), body, mode)
                r = self.start(args, self.env(), prog=prog).wait()
                if line is None:
                    self.assertEqual((r.status, own_lines(r.err)), (0, b""), r)
                else:
                    self.assert_one_line(r, line)
                self.assertLess(r.seconds, most, r)
                self.assertEqual(self.left_behind(), [], "nothing left behind")

    def test_a_display_lost_while_gtk_starts_is_a_lost_connection(self):
        """The display answers the helper's first look and is gone when GTK
        connects: the connection was lost, not "no display found"."""
        if find_gtk() is None:
            harness.missing("GTK 3 is not installed (libgtk-3-0)")
        d = self.display()
        name, close = vanishing_display(d)
        self.addCleanup(close)
        r = self.start(["-mb", "-to:3"], self.env(DISPLAY=name)).wait()
        self.assert_one_line(r, b"Sagelot32: no message box: the connection "
                                b"to the display was lost.")
        self.assertGreater(r.seconds, 3.0, r)

    def test_a_helper_the_system_cannot_run_says_why_also_emulated(self):
        """A helper in no format the system runs: "could not start" with
        the system's reason, natively and with the program under qemu-user
        (without binfmt), whose spawn cannot tell the exec's failure and
        whose child only ended with 127."""
        unformatted = (b"Sagelot32: no message box: the box's helper "
                       b"sagelot32-box could not start: Exec format error.")
        starts = [("native", [])]
        emulator = shutil.which("qemu-x86_64-static") or shutil.which(
            "qemu-x86_64")
        # A sanitizer's shadow memory does not fit qemu-user's address space.
        if (platform.machine() == "x86_64" and not self.target.emulator and
                not os.environ.get("SAGELOT_SANITIZED")):
            if emulator is None:
                harness.missing("qemu-user is not installed (qemu-user-static)")
            starts.append(("under qemu-user", [emulator]))
        for i, (how, before) in enumerate(starts):
            with self.subTest(how):
                prog = self.program(b"A\r\n", folder=f"unformatted{i}",
                                    helper=False)
                path = os.path.join(os.path.dirname(prog), harness.HELPER)
                with open(path, "wb") as f:
                    f.write(b"no program of any kind\n")
                os.chmod(path, 0o755)
                start = time.monotonic()
                p = subprocess.run([*before, *self.target.command(prog, [
                    "-mb", "-to:1"])], capture_output=True,
                    stdin=subprocess.DEVNULL, env=self.env(), timeout=60)
                r = harness.Result(p.returncode, p.stdout, p.stderr,
                                   time.monotonic() - start)
                self.assert_one_line(r, unformatted)
                self.assertGreater(r.seconds, 1.0, r)

    def test_a_flooding_helper_is_ended_on_time_while_the_program_sleeps(self):
        prog = self.program(b"A\r\n", folder="flood")
        fake_helper(os.path.dirname(prog),
                    "cat >/dev/null; exec tr '\\0' l </dev/zero")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        r = self.start(["-mb"], self.env(), prog=prog).wait()
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime +
               after.ru_stime - before.ru_stime)
        self.assert_one_line(r, NOT_ANSWERING)
        self.assertGreater(r.seconds, 10.0, r)
        self.assertLess(r.seconds, FLOOD_MOST_SECONDS, r)
        self.assertLess(cpu, FLOOD_MOST_CPU, f"{cpu:.2f} s of processor time")
        self.assertEqual(self.left_behind(), [], "nothing left behind")

    def test_an_ignored_sigchld_leaves_the_helper_ours_to_end(self):
        prog = self.program(b"A\r\n")
        fake_helper(os.path.dirname(prog),
                    "cat >/dev/null; printf U; exec sleep 100")
        run = self.start(["-mb", "-to:2"], self.env(), prog=prog,
                         preexec_fn=lambda: signal.signal(signal.SIGCHLD,
                                                          signal.SIG_IGN))
        r = run.wait()
        self.assertEqual((r.status, own_lines(r.err)), (0, b""), r)
        self.assertLess(r.seconds, 5, r)
        self.assertEqual(self.left_behind(), [], "the helper is gone")

    def test_the_callers_descriptors_stay_with_the_caller(self):
        d = self.display()
        files = [tempfile.NamedTemporaryFile(dir=self.dir) for _ in range(2)]
        for fd, f in zip((7, 8), files):
            os.dup2(f.fileno(), fd, inheritable=True)
            self.addCleanup(os.close, fd)
        run = self.start(["-mb", "-to:20"], self.env(d), pass_fds=(7, 8))
        self.assertIsNotNone(d.wait_for_window(CAPTION, timeout=10),
                             run.ended_how())
        seen = []
        for pid, name in self.left_behind():
            if pid == run.p.pid:
                continue
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue
                if target in (f.name for f in files):
                    seen.append((name, fd, target))
        self.assertEqual(seen, [], "the caller's files in the box's processes")

    def test_the_box_goes_with_a_killed_program(self):
        d = self.display()
        run = self.start(["-mb", "-to:30"], self.env(d))
        self.assertIsNotNone(d.wait_for_window(CAPTION, timeout=10),
                             run.ended_how())
        # The window system is all in the helper: none of it in the program.
        with open(f"/proc/{run.p.pid}/maps") as f:
            maps = f.read()
        for library in ("libX11", "libxcb", "libgtk", "libglib"):
            self.assertNotIn(library, maps)
        run.p.kill()
        run.p.wait()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and (d.windows(CAPTION) or
                                               self.left_behind()):
            time.sleep(0.1)
        self.assertEqual(d.windows_gone(CAPTION), [], "the box is gone")
        self.assertEqual(self.left_behind(), [], "nothing left behind")

    def geometry(self, d, window):
        """Where a window is on the screen, from xwininfo, whose absolute
        place of a child window is right."""
        p = subprocess.run(["xwininfo", "-id", str(window)], env=d.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=20, check=True)
        f = dict(line.strip().split(":", 1)
                 for line in p.stdout.decode().splitlines() if ":" in line)
        return tuple(int(f[k]) for k in ("Absolute upper-left X",
                                         "Absolute upper-left Y",
                                         "Width", "Height"))

    def settled_geometry(self, d, window):
        """The window's geometry once the window manager has placed it: two
        readings in a row that agree."""
        deadline = time.monotonic() + 10
        last = None
        while time.monotonic() < deadline:
            now = self.geometry(d, window)
            if now == last:
                return now
            last = now
            time.sleep(0.2)
        self.fail(f"the window did not settle: {last}")

    def assert_on_screen(self, d, window, screen_w, screen_h):
        x, y, w, h = self.geometry(d, window)
        self.assertGreaterEqual(x, 0, (x, y, w, h))
        self.assertGreaterEqual(y, 0, (x, y, w, h))
        self.assertLessEqual(x + w, screen_w, (x, y, w, h))
        self.assertLessEqual(y + h, screen_h, (x, y, w, h))

    def test_every_box_fits_its_screen(self):
        long_run = b"x" * 900 + b"|end"
        tall = b"|".join(b"line %d of a saying" % i for i in range(60))
        # (screen, Xft.dpi, own box or the dialog, saying)
        cases = [
            ("1024x768x24", None, False, long_run),
            ("320x240x24", "192", False, tall),
            ("320x240x24", "192", True, tall),
            ("320x240x24", "192", True, long_run),
        ]
        for screen, dpi, own, saying in cases:
            with self.subTest(screen=screen, dpi=dpi, own=own,
                              saying=saying[:12]):
                d = Display(window_manager=not own, screen=screen,
                            noreset=True)
                try:
                    if dpi:
                        d.set_resources(f"Xft.dpi: {dpi}\n")
                    env = self.env(d)
                    if own:
                        env = self.target.own_box_env(env)
                    prog = self.program(saying + b"\r\n",
                                        folder=f"fit{len(os.listdir(self.dir))}")
                    run = self.start(["-mb", "-to:20"], env, prog=prog)
                    box = d.wait_for_window(CAPTION, timeout=10)
                    self.assertIsNotNone(box, run.ended_how())
                    self.settled_geometry(d, box)
                    w, h = (int(v) for v in screen.split("x")[:2])
                    self.assert_on_screen(d, box, w, h)
                    for button in d.windows("^OK$"):
                        self.assert_on_screen(d, button, w, h)
                    if own:
                        # A line of the saying shows above the "…", not
                        # the "…" alone: two bands of ink above the strip.
                        pixels = d.grab(box)
                        strip = next(y for y in range(len(pixels) - 1, -1, -1)
                                     if pixels[y][0] == (255, 255, 255))
                        bands = ink_bands(pixels, strip)
                        self.assertGreaterEqual(len(bands), 2, bands)
                    run.kill()
                finally:
                    d.stop()


if __name__ == "__main__":
    harness.main()
