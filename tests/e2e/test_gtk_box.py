"""The desktop's own dialog: sagelot32-box beside the Linux program shows
GTK 3's message dialog, on an Xvfb display with a window manager and under
a headless Wayland compositor (weston). Without the helper beside it the
program shows its own X11 box, as test_box.py tests it."""

import ast
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import harness
from test_box import CAPTION, Display, Run, need, own_lines
from test_box_faults import NOT_ANSWERING, answer_once, silent_listener

GTK = "libgtk-3.so.0"
LOST = b"message box gone: the connection to the display was lost."
# The daemons the accessibility bridge would start without a session bus.
DAEMONS = ("dbus-daemon", "dbus-launch", "at-spi-bus-laun", "at-spi2-registr")


def find_gtk():
    for folder in ("/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu",
                   "/usr/lib"):
        path = os.path.join(folder, GTK)
        if os.path.exists(path):
            return os.path.realpath(path)
    return None


def processes_with(variable):
    """The (pid, name) of every process whose environment holds variable
    (bytes, "NAME=value")."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
            # A name is bytes: the kernel cuts a long one anywhere, even
            # inside a character.
            with open(f"/proc/{pid}/comm", "rb") as f:
                name = f.read().strip().decode("utf-8", "replace")
        except OSError:
            continue
        if variable in env:
            found.append((int(pid), name))
    return found


class GtkBox(harness.TargetTestCase):

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.windows:
            raise unittest.SkipTest("the desktop's dialog is the Linux one")
        need("Xvfb", "xdotool", "xprop", "xwininfo", "evilwm")
        cls.helper = os.path.join(os.path.dirname(harness.TARGET.binary),
                                  "sagelot32-box")
        if not os.path.isfile(cls.helper):
            harness.missing(f"sagelot32-box is not built: {cls.helper}")
        if find_gtk() is None:
            harness.missing(f"{GTK} is not installed (libgtk-3-0)")
        cls.display = Display()
        cls.addClassCleanup(cls.display.stop)

    def install(self, asc=b"A|B\r\n"):
        self.runs = getattr(self, "runs", 0) + 1
        prog = self.program(asc, folder=f"prog{self.runs}")
        shutil.copy(self.helper, os.path.dirname(prog))
        return prog

    def env(self, display=None, **extra):
        env = (display or self.display).env(self.target.env())
        # No session bus: the program must keep the bridge from starting one.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("WAYLAND_DISPLAY", None)
        runtime = tempfile.mkdtemp(prefix="sagelot-run-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        env["XDG_RUNTIME_DIR"] = runtime
        env.update(extra)
        return env

    def start(self, args, asc=b"A|B\r\n", env=None):
        prog = self.install(asc)
        run = Run(self.target, prog, args, env or self.env())
        self.addCleanup(run.kill)
        return run

    def wait_for_dialog(self, run, display=None):
        d = display or self.display
        box = d.wait_for_window(CAPTION)
        self.assertIsNotNone(box, f"no dialog: {run.ended_how()}")
        self.assertTrue(run.running())
        # GTK's dialog is one window; the own box has an X window "OK".
        self.assertEqual(d.windows("^OK$"), [], "GTK's dialog, not ours")
        return box

    def geometry(self, window, display=None):
        out = (display or self.display).xdotool("getwindowgeometry", "--shell",
                                               str(window))
        g = dict(line.split("=", 1) for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def assert_ends_soon_after(self, run, moment, bound=2.0):
        r = run.wait()
        self.assertEqual((r.status, r.out, own_lines(r.err)), (0, b"", b""), r)
        self.assertLess(time.monotonic() - moment, bound, r)
        self.assertEqual(self.display.windows_gone(CAPTION), [], "the box is gone")
        return r

    def test_confirmed_by_ok_return_escape_and_close(self):
        for way in ("click", "Return", "Escape", "close"):
            with self.subTest(way):
                run = self.start(["-mb", "-to:30"])
                box = self.wait_for_dialog(run)
                harness.wait_for_focus(self.display, box)
                if way == "click":
                    x, y, w, h = self.geometry(box)

                    def act():
                        # The OK button spans the dialog's foot.
                        self.display.click_at(x + w // 2, y + h - 12)
                elif way == "close":
                    def act():
                        self.display.send_wm_delete(box)
                else:
                    def act():
                        harness.wait_for_focus(self.display, box)
                        self.display.xdotool("key", way)
                sent = self.display.until_gone(act, run)
                self.assert_ends_soon_after(run, sent)

    def test_taken_down_on_time_leaving_nothing_behind(self):
        run = self.start(["-mb", "-to:2"])
        self.wait_for_dialog(run)
        r = run.wait()
        self.assertEqual((r.status, r.out, own_lines(r.err)), (0, b"", b""), r)
        self.assertGreater(r.seconds, 2.0)
        self.assertLess(r.seconds, 7.0)
        self.assertEqual(self.display.windows_gone(CAPTION), [])

        def ours():
            left = processes_with(b"DISPLAY=" + self.display.name.encode())
            return [p for p in left if p[1] in DAEMONS + ("sagelot32-box",)]
        # Killed processes may take a moment to leave /proc.
        harness.wait_for(lambda: ours() == [], "nothing left behind",
                         timeout=10)

    def test_without_timeout_it_stays_until_confirmed(self):
        run = self.start(["-mb"])
        box = self.wait_for_dialog(run)
        time.sleep(max(0.0, 3 - (time.monotonic() - run.start)))
        self.assertTrue(run.running(), "still up after 3 s")
        sent = self.display.until_gone(
            lambda: self.display.send_wm_delete(box), run)
        self.assert_ends_soon_after(run, sent)

    def test_x_server_killed_under_it(self):
        d = Display()
        try:
            run = self.start(["-mb", "-to:4"], env=self.env(d))
            self.wait_for_dialog(run, d)
            d.xvfb.kill()
            r = run.wait()
            self.assertEqual((r.status, r.out), (0, b""), r)
            self.assertEqual(own_lines(r.err).decode().splitlines()[1:],
                             ["Sagelot32: " + LOST.decode()], r)
            self.assertGreater(r.seconds, 4.0, "still waits its time")
        finally:
            d.stop()

    def test_display_that_falls_silent_after_the_first_look(self):
        # GTK's own connect then waits for good: the helper is ended with
        # the take-down, at the run's time or after the 10 s it has to come
        # up.
        for args, least, most in ((["-mb", "-to:2"], 2.0, 5.0),
                                  (["-mb"], 10.0, 14.0)):
            with self.subTest(args=args):
                listener, n = silent_listener()
                self.addCleanup(listener.close)
                held = answer_once(listener)
                self.addCleanup(lambda h=held: [c.close() for c in h])
                env = self.env()
                env["DISPLAY"] = f"127.0.0.1:{n}"
                r = self.start(args, env=env).wait(timeout=60)
                self.assertEqual((r.status, r.out), (0, b""), r)
                self.assertEqual(own_lines(r.err).splitlines()[1:],
                                 [NOT_ANSWERING], r)
                self.assertGreater(r.seconds, least, r)
                self.assertLess(r.seconds, most, r)

    def test_a_compositor_that_is_gone_or_silent_leaves_it_to_x11(self):
        # WAYLAND_DISPLAY is tried first; a socket nobody listens on fails
        # at once, one that takes the connection and never answers after
        # the look's 3 s. The dialog then comes up on the X display.
        for label, least, most in (("gone", 0.0, 2.5), ("silent", 3.0, 8.0)):
            with self.subTest(label):
                env = self.env()
                env["WAYLAND_DISPLAY"] = "wayland-" + label
                if label == "silent":
                    listener = socket.socket(socket.AF_UNIX)
                    listener.bind(os.path.join(env["XDG_RUNTIME_DIR"],
                                               env["WAYLAND_DISPLAY"]))
                    listener.listen(4)
                    self.addCleanup(listener.close)
                run = self.start(["-mb", "-to:30"], env=env)
                box = self.wait_for_dialog(run)
                up = time.monotonic() - run.start
                self.assertGreaterEqual(up, least)
                self.assertLess(up, most)
                sent = self.display.until_gone(
                    lambda: self.display.send_wm_delete(box), run)
                self.assert_ends_soon_after(run, sent)

    def test_gdk_scale_2_doubles_it(self):
        sizes = {}
        for scale in ("1", "2"):
            run = self.start(["-mb", "-to:30"], env=self.env(GDK_SCALE=scale))
            box = self.wait_for_dialog(run)
            sizes[scale] = self.geometry(box)[2:]
            self.display.until_gone(
                lambda: self.display.send_wm_delete(box), run)
            self.assertEqual(run.wait().status, 0)
        for i in (0, 1):
            self.assertGreaterEqual(sizes["2"][i], 1.9 * sizes["1"][i], sizes)
            self.assertLessEqual(sizes["2"][i], 2.1 * sizes["1"][i], sizes)

    def test_gtk_hidden_gives_the_own_box(self):
        need("unshare")
        gtk = find_gtk()
        prog = self.install(b"own\r\n")
        # A mount namespace of the run's own, /dev/null over GTK.
        script = f'mount --bind /dev/null "{gtk}" && exec "$0" "$@"'
        p = subprocess.Popen(["unshare", "-m", "sh", "-c", script, prog,
                              "-mb", "-to:20"], env=self.env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            box = self.display.wait_for_window(CAPTION)
            if box is None and p.poll() is not None:
                out, err = p.communicate()
                if b"unshare" in err or b"mount" in err:
                    self.skipTest(f"no mount namespace here: {err!r}")
            self.assertIsNotNone(box, "no box")
            buttons = self.display.windows("^OK$")
            self.assertEqual(len(buttons), 1, "the own box's OK button")
            self.display.until_gone(
                lambda: self.display.click_window(buttons[0]))
            out, err = p.communicate(timeout=10)
            self.assertEqual((p.returncode, out, own_lines(err)),
                             (0, b"", b""))
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()


# The sayings the fitting rows show: a normal one, a run without a break
# point, many short lines, and one so short that only the caption gives the
# dialog its width.
FIT_SAYINGS = (
    ("two sentences", b"Who digs a pit for others falls in it himself. "
     b"He who laughs last laughs best."),
    ("a run of 4 KB", b"x" * 4096),
    ("80 lines", b"|".join(b"line %d" % i for i in range(1, 81))),
    ("one letter", b"A"),
)


def caption_width(dpi):
    """The least width of a title bar that holds the whole caption: the
    caption in the desktop's bold font (GTK's default, Sans 10) at dpi, and a
    square button beside it."""
    p = subprocess.run(["convert", "-density", str(dpi), "-font",
                        "DejaVu-Sans-Bold", "-pointsize", "10",
                        "label:Sagelot32", "-format", "%w %h", "info:"],
                       capture_output=True, timeout=60, check=True)
    w, h = (int(v) for v in p.stdout.split())
    return w + h


class FitsTheScreen(harness.TargetTestCase):
    """The dialog on the screens a user may have: X at 1024 x 768 and at
    320 x 240 with Xft.dpi 192 (what a desktop at 200 % tells X clients), on
    Xvfb without a window manager, so that GTK places the dialog itself; and
    a Wayland compositor at scale 2. Each saying's dialog lies inside the
    screen, OK and its whole caption with it, and a key press confirms it."""

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.windows:
            raise unittest.SkipTest("the desktop's dialog is the Linux one")
        need("Xvfb", "xdotool", "xrdb", "convert")
        cls.helper = os.path.join(os.path.dirname(harness.TARGET.binary),
                                  "sagelot32-box")
        if not os.path.isfile(cls.helper) or find_gtk() is None:
            harness.missing("sagelot32-box or GTK 3 is missing")

    def start(self, saying, env):
        self.runs = getattr(self, "runs", 0) + 1
        prog = self.program(saying + b"\r\n", folder=f"prog{self.runs}")
        shutil.copy(self.helper, os.path.dirname(prog))
        run = Run(self.target, prog, ["-mb", "-to:30"], env)
        self.addCleanup(run.kill)
        return run

    def runtime(self):
        runtime = tempfile.mkdtemp(prefix="sagelot-fit-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        return runtime

    def confirmed_by_return(self, run, d, window, gone, wait=3.0):
        """Return, sent while window holds the keyboard focus of d until
        gone() says the dialog went, confirms the dialog: the run ends at
        once. wait is how long each press is given to show."""
        def act():
            harness.wait_for_focus(d, window)
            d.xdotool("key", "Return")
        _, sent = harness.repeat_until(
            act, lambda: gone() or not run.running(),
            "the dialog to go on Return", wait=wait)
        r = run.wait()
        self.assertEqual((r.status, r.out, own_lines(r.err)), (0, b"", b""), r)
        # The run's own time is 30 s: ending well inside it is the key's
        # doing, however slowly a busy machine takes the dialog down.
        self.assertLess(time.monotonic() - sent, 10.0, "ended by the key")

    def assert_inside(self, box, screen, dpi):
        """box (x, y, width, height) lies inside screen (width, height) with
        room for the whole caption."""
        x, y, w, h = box
        self.assertGreaterEqual(x, 0, box)
        self.assertGreaterEqual(y, 0, box)
        self.assertLessEqual(x + w, screen[0], box)
        self.assertLessEqual(y + h, screen[1], box)
        self.assertGreaterEqual(w, min(caption_width(dpi), screen[0]), box)

    def on_x(self, screen, dpi, scale=None):
        """The rows on an X screen at dpi: Xft.dpi, or GDK_SCALE at 96
        dpi."""
        d = Display(window_manager=False, screen=f"{screen[0]}x{screen[1]}x24",
                    noreset=True)
        self.addCleanup(d.stop)
        if dpi != 96 and scale is None:
            subprocess.run(["xrdb", "-nocpp", "-merge"],
                           input=f"Xft.dpi: {dpi}\n".encode(), env=d.env(),
                           check=True, timeout=60)
        env = d.env(self.target.env())
        if scale is not None:
            env["GDK_SCALE"] = scale
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["XDG_RUNTIME_DIR"] = self.runtime()
        for name, saying in FIT_SAYINGS:
            with self.subTest(name):
                run = self.start(saying, env)
                try:
                    window = d.wait_for_window(CAPTION)
                    self.assertIsNotNone(window,
                                         f"no dialog: {run.ended_how()}")
                    self.assertEqual(d.windows("^OK$"), [], "GTK's, not ours")
                    out = d.xdotool("getwindowgeometry", "--shell",
                                    str(window))
                    g = dict(line.split("=", 1) for line in out.split())
                    box = tuple(int(g[k])
                                for k in ("X", "Y", "WIDTH", "HEIGHT"))
                    self.assert_inside(box, screen, dpi)
                    self.confirmed_by_return(
                        run, d, window, lambda: not d.windows(CAPTION))
                finally:
                    # The next row finds its own dialog, not this one.
                    run.kill()
                    self.assertEqual(d.windows_gone(CAPTION), [])

    def test_x_1024_by_768(self):
        self.on_x((1024, 768), 96)

    def test_x_320_by_240_at_192_dpi(self):
        self.on_x((320, 240), 192)

    def test_x_640_by_480_at_gdk_scale_2(self):
        self.on_x((640, 480), 192, scale="2")

    def test_wayland_320_by_240_at_scale_2(self):
        # weston's headless output has no keyboard: its X11 output does,
        # on an Xvfb of its own that the program never sees. The screen is
        # 320 x 240 in the compositor's points, 640 x 480 pixels; no panel,
        # a black background, so that the dialog is what is light.
        need("weston")
        screen, scale = (320, 240), 2
        d = Display(window_manager=False, screen="1024x768x24")
        self.addCleanup(d.stop)
        runtime = self.runtime()
        config = os.path.join(runtime, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\npanel-position=none\n"
                    "background-color=0xff000000\n")
        env = d.env(self.target.env())
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["XDG_RUNTIME_DIR"] = runtime
        weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman",
             f"--width={screen[0]}", f"--height={screen[1]}",
             f"--scale={scale}", "--socket=wayland-fit", "--idle-time=0",
             f"--config={config}"], env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: weston.poll() is None and
                        (weston.kill(), weston.wait()))
        output = None
        deadline = time.monotonic() + 20
        while output is None and time.monotonic() < deadline:
            # weston names its window in _NET_WM_NAME only.
            found = d.xdotool("search", "--onlyvisible", "--class",
                              "^Weston Compositor$", check=False).split()
            output = int(found[0]) if found else None
            if output is None:
                time.sleep(0.05)
        self.assertIsNotNone(output, "weston did not start")
        harness.wait_for(lambda: os.path.exists(
            os.path.join(runtime, "wayland-fit")), "weston's socket")
        env.pop("DISPLAY")
        env["WAYLAND_DISPLAY"] = "wayland-fit"
        pixels = (screen[0] * scale, screen[1] * scale)
        for name, saying in FIT_SAYINGS:
            with self.subTest(name):
                run = self.start(saying, env)
                try:
                    x, y, w, h = self.light(d, output, run)
                    # Not on the edge: a dialog the screen cuts reaches it.
                    self.assert_inside((x - 1, y - 1, w + 2, h + 2), pixels,
                                       96 * scale)
                    # Which surface holds the compositor's keyboard is
                    # not to be seen from X: the key is sent again until
                    # the dialog is gone from the output.
                    # Each look is a screenshot of the output, which a busy
                    # machine takes seconds to make: a press gets 10 s.
                    self.confirmed_by_return(
                        run, d, output,
                        lambda: self.light(d, output, None) is None,
                        wait=10.0)
                finally:
                    run.kill()
                    harness.wait_for(
                        lambda: self.light(d, output, None) is None,
                        "the dialog to be gone", timeout=10)

    def light(self, d, output, run, timeout=20):
        """The bounding box (x, y, width, height) of what is light on the
        compositor's output, the dialog, once it holds still while run runs;
        with run None, at once, or None when nothing is."""
        shot = os.path.join(self.runtime(), "output.png")
        last = None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            subprocess.run(["import", "-window", str(output), shot],
                           env=d.env(), capture_output=True, timeout=60)
            # The opening takes away what is thin, weston's pointer.
            p = subprocess.run(["convert", shot, "-threshold", "50%",
                                "-morphology", "Open", "Square:8",
                                "-format", "%@", "info:"],
                               capture_output=True, timeout=60)
            w, h, x, y = (int(v) for v in
                          p.stdout.decode().replace("+", "x").split("x"))
            box = (x, y, w, h) if w > 40 and h > 40 else None
            if run is None:
                return box
            if not run.running():
                break
            if box is not None and box == last:
                return box
            last = box
            time.sleep(0.2)
        self.fail(f"no dialog on the compositor: {run.ended_how()}")


# Run by Debian's own Python, which has pyatspi: finds the dialog as a
# screen reader would, prints its labels and buttons, and presses OK.
ATSPI_CLIENT = r"""
import sys, time
import pyatspi

def walk(a, out):
    for c in a:
        if c is not None:
            out.append(c)
            walk(c, out)

deadline = time.time() + 20
while time.time() < deadline:
    for app in pyatspi.Registry.getDesktop(0):
        for w in (app or []):
            if w is None or w.getRoleName() != "alert" or w.name != "Sagelot32":
                continue
            kids = []
            walk(w, kids)
            buttons = [c for c in kids if c.getRoleName() == "push button"]
            print(repr([c.name for c in kids if c.getRoleName() == "label"]))
            print(repr([b.name for b in buttons]))
            sys.stdout.flush()
            [ok] = [b for b in buttons if b.name == "OK"]
            ok.queryAction().doAction(0)
            sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
"""


class ScreenReader(harness.TargetTestCase):
    """Under a D-Bus session with the accessibility bus, as a desktop has
    it: an AT-SPI client finds the dialog and confirms it."""

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.windows:
            raise unittest.SkipTest("the desktop's dialog is the Linux one")
        need("Xvfb", "dbus-daemon")
        cls.helper = os.path.join(os.path.dirname(harness.TARGET.binary),
                                  "sagelot32-box")
        if not os.path.isfile(cls.helper) or find_gtk() is None:
            harness.missing("sagelot32-box or GTK 3 is missing")
        p = subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"],
                           capture_output=True, timeout=60)
        if p.returncode != 0:
            harness.missing("pyatspi is not installed (python3-pyatspi)")

    def read_dialog(self, saying, screen="1024x768x24"):
        """Shows saying in a box on a display of its own under a session bus
        of its own; the AT-SPI client's labels (a Python list's repr) and
        buttons, the run and the moment the client pressed OK."""
        d = Display(window_manager=False, screen=screen)
        self.addCleanup(d.stop)
        runtime = tempfile.mkdtemp(prefix="sagelot-bus-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        address = "unix:path=" + os.path.join(runtime, "bus")
        env = d.env(self.target.env())
        # The accessibility bus, which the session bus starts, keeps its
        # socket under the user's cache: a home of the session's own keeps
        # runs apart.
        env.update(XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS=address,
                   HOME=runtime, XDG_CACHE_HOME=os.path.join(runtime, "cache"))
        env.pop("WAYLAND_DISPLAY", None)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                "--address=" + address], env=env,
                               stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)

        def end_the_session():
            # The bus and what it started for the accessibility bus.
            for pid, _ in processes_with(
                    b"DBUS_SESSION_BUS_ADDRESS=" + address.encode()):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            bus.kill()
            bus.wait()
        self.addCleanup(end_the_session)
        deadline = time.monotonic() + 20
        while (not os.path.exists(os.path.join(runtime, "bus")) and
               time.monotonic() < deadline):
            time.sleep(0.05)
        self.runs = getattr(self, "runs", 0) + 1
        prog = self.program(saying, folder=f"prog{self.runs}")
        shutil.copy(self.helper, os.path.dirname(prog))
        run = Run(self.target, prog, ["-mb", "-to:30"], env)
        self.addCleanup(run.kill)
        client = subprocess.run(["/usr/bin/python3", "-c", ATSPI_CLIENT],
                                env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        pressed = time.monotonic()
        self.assertEqual(client.returncode, 0,
                         f"no alert Sagelot32: {client.stderr[-500:]!r} "
                         f"{run.ended_how()}")
        labels, buttons = client.stdout.decode().splitlines()[:2]
        return labels, buttons, run, pressed

    def test_the_dialog_is_an_alert_with_its_text_and_an_ok_button(self):
        labels, buttons, run, pressed = self.read_dialog(
            b"Erste Zeile|second line\r\n")
        self.assertIn("Erste Zeile\\nsecond line", labels)
        self.assertEqual(buttons, "['OK']")
        r = run.wait()
        self.assertEqual((r.status, r.out, own_lines(r.err)), (0, b"", b""), r)
        # Well inside the run's 30 s: the press ended it.
        self.assertLess(time.monotonic() - pressed, 10.0, "ends at once")

    def test_utf16_sayings_show_their_letters(self):
        # A UTF-16 file with its mark, as Windows writes it: each saying
        # drawn reaches the dialog as UTF-8, a byte left over as U+FFFD.
        data = "\ufeffGrüße|aus Köln\r\n€ 5".encode("utf-16-be") + b"\x41"
        sayings = {"Grüße\naus Köln", "€ 5\ufffd"}
        seen = set()
        # Both in 16 runs: one missing has a chance of 3 * 10^-5.
        for _ in range(16):
            labels, _, run, _ = self.read_dialog(data)
            text = ast.literal_eval(labels)[0]
            self.assertIn(text, sayings)
            seen.add(text)
            self.assertEqual(run.wait().status, 0)
            if seen == sayings:
                break
        self.assertEqual(seen, sayings)

    def test_a_saying_taller_than_the_screen_ends_in_an_ellipsis_line(self):
        saying = b"|".join(b"line %d" % i for i in range(1, 41)) + b"\r\n"
        labels, _, run, _ = self.read_dialog(saying, screen="320x240x24")
        text = ast.literal_eval(labels)[0]
        lines = text.split("\n")
        self.assertEqual(lines[-1], "\u2026", text)
        self.assertGreaterEqual(len(lines), 3, text)
        self.assertLess(len(lines), 15, text)
        self.assertEqual(lines[:-1], [f"line {i}" for i in
                                      range(1, len(lines))])
        self.assertEqual(run.wait().status, 0)

    def test_a_run_too_long_for_the_screen_is_cut_at_a_line_of_the_dialog(self):
        labels, _, run, _ = self.read_dialog(b"x" * 4096 + b"\r\n",
                                             screen="320x240x24")
        text = ast.literal_eval(labels)[0]
        shown, _, last = text.rpartition("\n")
        said = f"{len(text)} characters: {text[:40]!r} ... {text[-40:]!r}"
        self.assertEqual(last, "\u2026", said)
        # The start of the run, no more of it than a few lines hold.
        self.assertEqual(shown, "x" * len(shown), said)
        self.assertGreater(len(shown), 20, said)
        self.assertLess(len(shown), 800, said)
        self.assertEqual(run.wait().status, 0)


class WaylandBox(harness.TargetTestCase):
    """Natively under a headless weston, without any X display."""

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.windows:
            raise unittest.SkipTest("the desktop's dialog is the Linux one")
        need("weston")
        cls.helper = os.path.join(os.path.dirname(harness.TARGET.binary),
                                  "sagelot32-box")
        if not os.path.isfile(cls.helper) or find_gtk() is None:
            harness.missing("sagelot32-box or GTK 3 is missing")

    def compositor(self):
        runtime = tempfile.mkdtemp(prefix="sagelot-wl-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(self.target.env(), XDG_RUNTIME_DIR=runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman",
             "--socket=wayland-sagelot", "--idle-time=0"], env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: weston.poll() is None and
                        (weston.kill(), weston.wait()))
        socket = os.path.join(runtime, "wayland-sagelot")
        deadline = time.monotonic() + 20
        while not os.path.exists(socket) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(socket), "weston did not start")
        env["WAYLAND_DISPLAY"] = "wayland-sagelot"
        return weston, env

    def start(self, args, env):
        prog = self.program(b"Wayland|native\r\n")
        shutil.copy(self.helper, os.path.dirname(prog))
        run = Run(self.target, prog, args, env)
        self.addCleanup(run.kill)
        return run

    def helper_up(self, run, timeout=10):
        """True once the program's helper has its dialog up: it is then the
        only client of the compositor that is no part of weston."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and run.running():
            kids = [n for _, n in processes_with(
                b"WAYLAND_DISPLAY=wayland-sagelot") if n == "sagelot32-box"]
            if kids:
                time.sleep(1.0)
                return run.running()
            time.sleep(0.05)
        return False

    def test_comes_up_and_is_taken_down_on_time(self):
        _, env = self.compositor()
        run = self.start(["-mb", "-to:3"], env)
        self.assertTrue(self.helper_up(run), run.ended_how())
        r = run.wait()
        self.assertEqual((r.status, r.out, own_lines(r.err)), (0, b"", b""), r)
        self.assertGreater(r.seconds, 3.0)
        self.assertLess(r.seconds, 6.0)

    def test_compositor_ended_under_it(self):
        weston, env = self.compositor()
        run = self.start(["-mb", "-to:4"], env)
        self.assertTrue(self.helper_up(run), run.ended_how())
        weston.kill()
        weston.wait()
        r = run.wait()
        self.assertEqual((r.status, r.out), (0, b""), r)
        self.assertEqual(own_lines(r.err).decode().splitlines()[1:],
                         ["Sagelot32: " + LOST.decode()], r)
        self.assertGreater(r.seconds, 4.0)


if __name__ == "__main__":
    harness.main()
