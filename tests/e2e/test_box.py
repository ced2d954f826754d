"""The saying in a message box: the Linux program's X11 box and the Windows
program's MessageBoxA under Wine, each on an Xvfb display of the test's own,
driven with xdotool as a user would."""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

CAPTION = "^Sagelot32$"
# The report for a missing sayings file is six lines.
REPORT_LINES = 6


def own_lines(err):
    """Standard error without a leak checker's list of the suppressions it
    used (sanitized builds), which is the sanitizer's, not the program's."""
    if os.environ.get("SAGELOT_SANITIZED") != "1":
        return err
    return re.sub(rb"-{20,}\nSuppressions used:\n.*?-{20,}\n\n?", b"", err,
                  flags=re.S)


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            harness.missing(f"{tool} is not installed")


class Display:
    """An Xvfb server on a display number it picks itself (-displayfd), so
    that it never meets another one, optionally with a window manager.

    Without a window manager Wine waits about 2 s for the box's window to be
    withdrawn before MessageBoxA returns; evilwm, about the smallest one in
    Debian, answers at once."""

    def __init__(self, window_manager=True, terminate=False,
                 screen="1024x768x24", auth=None, noreset=False):
        self.auth = auth
        read_end, write_end = os.pipe()
        # -terminate: the server ends when its last client goes, as a
        # session's server does. -auth: it takes only clients with a cookie
        # from that file.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             screen, "-nolisten", "tcp"] +
            (["-terminate"] if terminate else []) +
            (["-auth", auth] if auth else []) +
            # Without clients a server resets, and so loses the root
            # window's properties: a session keeps its own clients up.
            (["-noreset"] if noreset else []),
            pass_fds=[write_end], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 1)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.wm = None
        if window_manager:
            # On a loaded machine evilwm has been seen to end at once; what
            # it said then goes into the error, and it gets two more tries.
            for attempt in range(3):
                log = tempfile.TemporaryFile()
                self.wm = subprocess.Popen(
                    ["evilwm", "-fn", "fixed"], env=self.env(),
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=log)
                try:
                    self.wait_for_window_manager()
                    break
                except RuntimeError as e:
                    log.seek(0)
                    said = log.read()[-500:]
                    self.wm.kill()
                    self.wm.wait()
                    if attempt < 2 and "ended at once" in str(e):
                        time.sleep(0.5)
                        continue
                    self.stop()
                    raise RuntimeError(f"{e}: {said!r}") from None
                finally:
                    log.close()

    def env(self, base=None):
        env = dict(base if base is not None else os.environ)
        env["DISPLAY"] = self.name
        if self.auth:
            env["XAUTHORITY"] = self.auth
        return env

    def wait_for_window_manager(self):
        # evilwm marks the root window once it manages the display.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.wm.poll() is not None:
                raise RuntimeError("evilwm ended at once")
            p = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                               env=self.env(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=20)
            if b"window id" in p.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("evilwm did not take the display")

    def xdotool(self, *args, check=True):
        p = subprocess.run(["xdotool", *args], env=self.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=20)
        if check and p.returncode != 0:
            raise AssertionError(f"xdotool {args} failed")
        return p.stdout.decode()

    def windows(self, name):
        """The visible windows whose name matches, as ids."""
        out = self.xdotool("search", "--onlyvisible", "--name", name,
                           check=False)
        return [int(w) for w in out.split()]

    def windows_gone(self, name, timeout=10):
        """The windows of that name still there once the server has had
        timeout seconds to take away those of a client that ended (it does
        so a moment after the client's end): [] when all went."""
        deadline = time.monotonic() + timeout
        while True:
            left = self.windows(name)
            if not left or time.monotonic() >= deadline:
                return left
            time.sleep(0.05)

    def wait_for_window(self, name, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(name)
            if found:
                return found[0]
            time.sleep(0.05)
        return None

    def until_gone(self, act, run=None, name=CAPTION, what=None, wait=3.0):
        """Does act (a click on OK, a key, a close) until the window of that
        name has gone, or run has ended, repeating it, bounded, while the
        window lets it pass (harness.repeat_until); returns the moment of
        the last act, its input sent."""
        def gone():
            return not self.windows(name) or (run is not None and
                                              not run.running())
        return harness.repeat_until(
            act, gone, what or f"the window {name} to go", wait=wait)[1]

    def click_at(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def click_window(self, window):
        self.xdotool("mousemove", "--sync", "--window", str(window), "10",
                     "10", "click", "1")

    def send_wm_delete(self, window):
        """What a window manager sends when its close button is pressed: a
        WM_PROTOCOLS client message with WM_DELETE_WINDOW."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                    ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                   ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage),
                        ("pad", ctypes.c_long * 24)]

        dpy = x11.XOpenDisplay(self.name.encode())
        if not dpy:
            raise AssertionError("cannot open " + self.name)
        try:
            event = Event()
            event.xclient.type = 33  # ClientMessage
            event.xclient.display = dpy
            event.xclient.window = window
            event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)

    def set_resources(self, text):
        """The root window's RESOURCE_MANAGER, as xrdb or a desktop sets it."""
        subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s",
                        "-set", "RESOURCE_MANAGER", text], env=self.env(),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=20, check=True)

    def size(self, window):
        """A window's width and height, from xwininfo."""
        p = subprocess.run(["xwininfo", "-id", str(window)], env=self.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=20, check=True)
        fields = dict(line.strip().split(":", 1)
                      for line in p.stdout.decode().splitlines()
                      if ":" in line)
        return int(fields["Width"]), int(fields["Height"])

    def grab(self, window):
        """A window's pixels as rows of (r, g, b), from ImageMagick's import."""
        p = subprocess.run(["import", "-window", str(window), "-depth", "8",
                            "ppm:-"],
                           env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=30, check=True)
        data = p.stdout
        # P6, width, height, maximum, then the pixels.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        pos += 1
        w, h = int(fields[1]), int(fields[2])
        return [[tuple(data[pos + 3 * (y * w + x):pos + 3 * (y * w + x) + 3])
                 for x in range(w)] for y in range(h)]

    def stop(self):
        for p in (self.wm, self.xvfb):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


class Run:
    """The program started in the background."""

    def __init__(self, target, prog, args, env, **popen):
        self.start = time.monotonic()
        self.p = subprocess.Popen(target.command(prog, list(args)), env=env,
                                  stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, **popen)

    def running(self):
        return self.p.poll() is None

    def wait(self, timeout=30):
        out, err = self.p.communicate(timeout=timeout)
        self.seconds = time.monotonic() - self.start
        return harness.Result(self.p.returncode, out, err, self.seconds)

    def kill(self):
        if self.running():
            self.p.kill()
            self.p.communicate()

    def ended_how(self):
        """For a failure's message: how the run ended, if it has."""
        if self.running():
            return f"still running after {time.monotonic() - self.start:.1f} s"
        return str(self.wait())


class Box(harness.TargetTestCase):

    @classmethod
    def setUpClass(cls):
        need("Xvfb", "xdotool", "xprop", "evilwm")
        cls.display = Display()
        # Class cleanups run even when the set-up fails half way.
        cls.addClassCleanup(cls.display.stop)
        cls.wine_env = None
        if harness.TARGET.windows:
            cls.start_wine()

    @classmethod
    def start_wine(cls):
        """A Wine prefix of the box tests' own: Wine's desktop process
        belongs to the display of the process that starts it, and the one of
        the other tests' prefix runs without any."""
        prefix = os.environ.get("SAGELOT_BOX_WINEPREFIX")
        if not prefix:
            prefix = tempfile.mkdtemp(prefix="sagelot-box-wine-")
        os.makedirs(prefix, exist_ok=True)
        env = cls.display.env()
        env.update(WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=env,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=60)
        # A server of this prefix left by a run that was cut short would
        # make -p fail.
        subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        for cmd in (["wineserver", "-p"], ["wineboot"]):
            subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=240, check=True)
        cls.wine_env = env

    def env(self, display=True):
        env = self.target.own_box_env(self.wine_env or self.target.env())
        if display:
            env["DISPLAY"] = self.display.name
        else:
            env.pop("DISPLAY", None)
        return env

    def start(self, args, asc=b"A|B\r\n", display=True):
        prog = self.program(asc)
        run = Run(self.target, prog, args, self.env(display))
        self.addCleanup(run.kill)
        return run

    def wait_for_box(self, run, display=None):
        box = (display or self.display).wait_for_window(CAPTION)
        self.assertIsNotNone(
            box, f"no box with the caption Sagelot32: {run.ended_how()}")
        self.assertTrue(run.running())
        return box

    def probe(self, utf8=False):
        """Under Wine: the OK button's centre and the box's text (in the
        ANSI code page, or UTF-8), read by a Windows helper."""
        helper = os.path.join(os.environ.get("SAGELOT_WIN32_HELPERS", ""),
                              "box_probe.exe")
        if not os.path.isfile(helper):
            harness.missing(f"box_probe.exe is not built: {helper or 'unset'}")
        p = subprocess.run(["wine", helper] + (["20", "utf8"] if utf8 else []),
                           env=self.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(p.returncode, 0, "box_probe found no box")
        first, _, text = p.stdout.partition(b"\n")
        x, y = (int(v) for v in first.split())
        return x, y, text

    def click_ok(self, run):
        """Clicks the box's OK button until the box goes; returns the moment
        of the last click."""
        if self.target.windows:
            x, y, _ = self.probe()
            return self.display.until_gone(
                lambda: self.display.click_at(x, y), run)
        buttons = self.display.windows("^OK$")
        self.assertEqual(len(buttons), 1, "the box's OK button")
        return self.display.until_gone(
            lambda: self.display.click_window(buttons[0]), run)

    def assert_ends_soon_after(self, run, moment):
        r = run.wait()
        ended = time.monotonic()
        self.assertEqual((r.status, r.out), (0, b""), r)
        # A sanitizer's leak check at the end takes its own while, and so
        # does Wine's teardown of a process on a shared machine.
        if os.environ.get("SAGELOT_SANITIZED") == "1" or self.target.windows:
            bound = 3.0
        else:
            bound = 1.0
        self.assertLess(ended - moment, bound,
                        f"ends within {bound} s of the click")
        self.assertEqual(self.display.windows_gone(CAPTION), [], "the box is gone")
        return r

    def test_click_on_ok_ends_the_run(self):
        run = self.start(["-mb", "-to:30"])
        self.wait_for_box(run)
        time.sleep(1)
        self.assertTrue(run.running())
        self.assert_ends_soon_after(run, self.click_ok(run))

    def test_unconfirmed_box_is_taken_down_after_the_time(self):
        run = self.start(["-mb", "-to:3"])
        self.wait_for_box(run)
        r = run.wait()
        self.assertEqual((r.status, r.out), (0, b""), r)
        self.assertGreater(r.seconds, 3.0)
        self.assertLess(r.seconds, 6.0)
        self.assertEqual(self.display.windows_gone(CAPTION), [], "the box is gone")

    def test_without_timeout_the_box_stays_until_confirmed(self):
        run = self.start(["-mb"])
        box = self.wait_for_box(run)
        time.sleep(max(0.0, 3 - (time.monotonic() - run.start)))
        self.assertTrue(run.running(), "still up after 3 s")
        self.assertEqual(self.display.windows(CAPTION), [box])
        self.assert_ends_soon_after(run, self.click_ok(run))

    def test_no_display_waits_the_time_and_ends_with_0(self):
        run = self.start(["-mb", "-to:2"], display=False)
        r = run.wait()
        self.assertEqual((r.status, r.out), (0, b""), r)
        self.assertGreater(r.seconds, 2.0)
        self.assertLess(r.seconds, 6.0)

    def test_no_sayings_file_reports_at_once_and_shows_no_box(self):
        run = self.start(["-mb", "-to:5"], asc=None)
        r = run.wait()
        self.assertEqual(r.status, 1, r)
        self.assertEqual(r.out.count(self.target.line_end), REPORT_LINES, r)
        self.assertIn(b"Problem with Sagelot's-textfile", r.out)
        self.assertLess(r.seconds, 4.0, "no wait after the report")
        self.assertEqual(self.display.windows(CAPTION), [])

    def test_box_text_has_line_breaks_and_ansi_umlauts(self):
        if not self.target.windows:
            self.skipTest("the X11 box's text is drawn, not readable")
        # 0x84 is "a" with umlaut in the OEM code pages 437 and 850; the
        # ANSI code page 1252 has it at 0xE4.
        run = self.start(["-mb", "-to:30"], asc=b"A|\x84\r\n")
        self.wait_for_box(run)
        x, y, text = self.probe()
        self.assertEqual(text, b"A\r\n\xe4")
        clicked = self.display.until_gone(
            lambda: self.display.click_at(x, y), run)
        self.assert_ends_soon_after(run, clicked)

    def own_box_ink(self, saying, bidi=True):
        """The dark pixels of the own X box's text for saying (one or more
        lines), cropped to where they are, and the box's width; with bidi
        False FriBidi is kept from the helper (a stand-in library of its name
        without its functions, first on the library path)."""
        env = self.env()
        if not bidi:
            folder = no_fribidi()
            env["LD_LIBRARY_PATH"] = folder + ":" + env["LD_LIBRARY_PATH"]
        prog = self.program(saying.encode() + b"\r\n")
        run = Run(self.target, prog, ["-mb", "-to:30"], env)
        self.addCleanup(run.kill)
        box = self.wait_for_box(run)
        # What the box shows once it has drawn its text: the same twice.
        pixels = harness.wait_for(
            lambda: (lambda a, b: a if a == b and ink_bands(a, len(a) // 2)
                     else None)(self.display.grab(box),
                                self.display.grab(box)),
            "the box's text drawn")
        self.display.until_gone(lambda: self.display.send_wm_delete(box), run)
        self.assertEqual(run.wait().status, 0)
        # The text stands on white, above the button's strip.
        bottom = next(y for y, row in enumerate(pixels)
                      if row[2] != (255, 255, 255))
        dark = [(x, y) for y in range(bottom)
                for x, px in enumerate(pixels[y]) if sum(px) < 3 * 128]
        left = min(x for x, _ in dark)
        top = min(y for _, y in dark)
        right = max(x for x, _ in dark)
        low = max(y for _, y in dark)
        return [tuple(sum(px) < 3 * 128 for px in pixels[y][left:right + 1])
                for y in range(top, low + 1)], (left, right, bottom, pixels)

    def test_right_to_left_sayings_in_the_order_they_are_seen(self):
        """Hebrew and Arabic in the own box come out as drawn from their
        visual order, Arabic in its joined forms: the same ink as the box
        without FriBidi makes of text already in that order and form, and
        not the ink of the letters as they are stored."""
        if self.target.windows:
            self.skipTest("the Linux own box")
        no_fribidi()  # before the rows: a missing tool is no row's failure
        cases = [
            # shalom olam, and as it is seen
            ("Hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
             "\u05dd\u05dc\u05d5\u05e2 \u05dd\u05d5\u05dc\u05e9"),
            # salam: sin joined to lam, lam and alef one ligature, mim
            ("Arabic", "\u0633\u0644\u0627\u0645", "\ufee1\ufefc\ufeb3"),
        ]
        for what, stored, seen in cases:
            with self.subTest(what):
                shown, _ = self.own_box_ink(stored)
                as_seen, _ = self.own_box_ink(seen, bidi=False)
                as_stored, _ = self.own_box_ink(stored, bidi=False)
                self.assertEqual(shown, as_seen)
                self.assertNotEqual(shown, as_stored)
        # A right-to-left line stands at the right: a short second line
        # ends where the long first one does.
        _, (left, right, bottom, pixels) = self.own_box_ink(
            cases[0][1] + "|\u05e9\u05dc\u05d5\u05dd")
        bands = ink_bands(pixels, bottom)
        self.assertEqual(len(bands), 2, bands)
        edges = []
        for first, height in bands:
            xs = [x for y in range(first, first + height)
                  for x, px in enumerate(pixels[y]) if sum(px) < 3 * 128]
            edges.append((min(xs), max(xs)))
        self.assertLessEqual(abs(edges[0][1] - edges[1][1]), 2, edges)
        self.assertGreater(edges[1][0], edges[0][0] + 10, edges)

    def test_utf16_sayings_show_their_letters_in_the_box(self):
        if not self.target.windows:
            self.skipTest("the X11 box's text is drawn, not readable")
        # Notepad's "Unicode" and "Unicode big endian", with their marks:
        # each saying drawn shows in the box as UTF-16 (MessageBoxW), bars
        # as line breaks. A CR LF and a CR end a line, a Ctrl-Z ends the
        # data, a byte left over shows as U+FFFD.
        cases = [
            ("LE", "€ 5\rzwei\x1anie".encode("utf-16-le"), "utf-16-le",
             {"€ 5", "zwei"}),
            ("BE", "Grüße|aus Köln\r\nzwei".encode("utf-16-be") + b"\x41",
             "utf-16-be", {"Grüße\r\naus Köln", "zwei\ufffd"}),
        ]
        for label, body, codec, sayings in cases:
            with self.subTest(label):
                prog = self.program("\ufeff".encode(codec) + body)
                seen = set()
                # Both in 16 runs: one missing has a chance of 3 * 10^-5.
                for _ in range(16):
                    run = Run(self.target, prog, ["-mb", "-to:30"], self.env())
                    self.addCleanup(run.kill)
                    self.wait_for_box(run)
                    x, y, shown = self.probe(utf8=True)
                    self.assertIn(shown.decode("utf-8"), sayings)
                    seen.add(shown.decode("utf-8"))
                    clicked = self.display.until_gone(
                        lambda: self.display.click_at(x, y), run)
                    self.assert_ends_soon_after(run, clicked)
                    if seen == sayings:
                        break
                self.assertEqual(seen, sayings)

    def test_keys_and_the_window_managers_close_confirm(self):
        # The system's box takes no synthetic keys reliably under Wine (a key
        # can stay down there); its close button is what a user reaches for.
        ways = ("close",) if self.target.windows else (
            "Return", "space", "Escape", "KP_Enter", "close")
        for way in ways:
            with self.subTest(way):
                run = self.start(["-mb", "-to:30"])
                box = self.wait_for_box(run)
                if way == "close":
                    def act():
                        self.display.send_wm_delete(box)
                else:
                    def act():
                        self.display.xdotool("key", "--window", str(box),
                                             way)
                sent = self.display.until_gone(act, run)
                self.assert_ends_soon_after(run, sent)

    def test_other_keys_do_not_confirm(self):
        if self.target.windows:
            self.skipTest("the system's box; the X11 box is ours")
        run = self.start(["-mb", "-to:2"])
        box = self.wait_for_box(run)
        self.display.xdotool("key", "--window", str(box), "a", "Tab", "1")
        # Let go without going down in the box: the Return that started the
        # program from a terminal.
        self.display.xdotool("keyup", "--window", str(box), "Return")
        r = run.wait()
        self.assertEqual(r.status, 0, r)
        self.assertGreater(r.seconds, 2.0, "ran out its time")

    def test_box_works_without_a_window_manager(self):
        if self.target.windows:
            self.skipTest("Wine's box takes 2 s more to go without one")
        bare = Display(window_manager=False)
        try:
            prog = self.program(b"bare\r\n")
            run = Run(self.target, prog, ["-mb"], bare.env(self.env()))
            self.addCleanup(run.kill)
            self.wait_for_box(run, bare)
            buttons = bare.windows("^OK$")
            self.assertEqual(len(buttons), 1)
            bare.until_gone(lambda: bare.click_window(buttons[0]), run)
            r = run.wait()
            self.assertEqual((r.status, r.out), (0, b""), r)
        finally:
            bare.stop()

    def test_the_box_is_not_the_end_of_a_server_it_is_alone_on(self):
        if self.target.windows:
            self.skipTest("under Wine the X connection is Wine's own")
        # The program is the server's first and only client: nothing it
        # does before its box is up may look like the last client leaving.
        alone = Display(window_manager=False, terminate=True)
        try:
            prog = self.program(b"alone\r\n")
            run = Run(self.target, prog, ["-mb", "-to:2"],
                      alone.env(self.env()))
            self.addCleanup(run.kill)
            time.sleep(max(0.0, 1 - (time.monotonic() - run.start)))
            self.assertIsNone(alone.xvfb.poll(),
                              f"the server ended under the box: {run.ended_how()}")
            r = run.wait()
            self.assertEqual((r.status, r.out), (0, b""), r)
            self.assertNotIn(b"message box", r.err, r)
            self.assertGreater(r.seconds, 2.0, r)
        finally:
            alone.stop()

    def test_box_with_the_programs_manifest(self):
        if not self.target.windows:
            self.skipTest("the manifest is the Windows program's")
        # Wine's loader reads the manifest as Windows' does: with its trace
        # the run shows that the manifest was taken, Common Controls 6 was
        # found, and the box still comes up and is taken down.
        import test_resources
        self.assertIsNotNone(test_resources.manifest(
            test_resources.read_resources(self.target.binary)), "no manifest")
        prog = self.program(b"A|B\r\n")
        env = self.env()
        env["WINEDEBUG"] = "-all,trace+actctx"
        run = Run(self.target, prog, ["-mb", "-to:3"], env)
        self.addCleanup(run.kill)
        self.wait_for_box(run)
        _, _, text = self.probe()
        self.assertEqual(text, b"A\r\nB")
        r = run.wait()
        self.assertEqual((r.status, r.out), (0, b""), r)
        self.assertGreater(r.seconds, 3.0)
        self.assertLess(r.seconds, 8.0)
        self.assertEqual(self.display.windows_gone(CAPTION), [], "the box is gone")
        trace = r.err.decode("utf-8", "replace")
        for seen in ('got L"dpiAwareness" L"PerMonitorV2',
                     'got L"dpiAware" L"true/pm"',
                     "x86_microsoft.windows.common-controls_6595b64144ccf1df_6."):
            self.assertIn(seen, trace)
        self.assertNotIn("err:actctx", trace)

    def test_program_links_no_x_library(self):
        if self.target.windows:
            self.skipTest("the PE format test checks the DLLs")
        need("ldd")
        p = subprocess.run(["ldd", self.target.binary], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertNotIn(b"libX", p.stdout)
        self.assertNotIn(b"libgtk", p.stdout)
        self.assertNotIn(b"libglib", p.stdout)
        # Nor does it open one: the helper does.
        with open(self.target.binary, "rb") as f:
            program = f.read()
        for name in (b"libX11.so.6\0", b"XOpenDisplay", b"libgtk-3.so.0\0",
                     b"dlopen"):
            self.assertNotIn(name, program)
        if os.environ.get("SAGELOT_STATIC_RUNTIME") == "1":
            self.assertNotIn(b"libstdc++", p.stdout)
            self.assertNotIn(b"libgcc_s", p.stdout)


def no_fribidi():
    """The folder of the stand-in libfribidi.so.0 (no FriBidi functions)."""
    folder = os.environ.get("SAGELOT_NO_FRIBIDI_DIR", "")
    if not os.path.isfile(os.path.join(folder, "libfribidi.so.0")):
        harness.missing("the stand-in for FriBidi is not built")
    return folder


def ink_bands(pixels, bottom):
    """The runs of rows above bottom that hold dark pixels (the text's
    lines), as (first row, height)."""
    bands, start = [], None
    for y in range(bottom):
        dark = any(sum(px) < 3 * 128 for px in pixels[y])
        if dark and start is None:
            start = y
        elif not dark and start is not None:
            bands.append((start, y - start))
            start = None
    if start is not None:
        bands.append((start, bottom - start))
    return bands


def authority_file(folder):
    """An authority file with one cookie for any display, as a display
    manager gives the server and the session."""
    import secrets
    import struct

    def field(b):
        return struct.pack(">H", len(b)) + b

    path = os.path.join(folder, "Xauthority")
    with open(path, "wb") as f:
        f.write(struct.pack(">H", 0xFFFF) + field(b"") + field(b"") +
                field(b"MIT-MAGIC-COOKIE-1") + field(secrets.token_bytes(16)))
    return path


class OwnBox(harness.TargetTestCase):
    """The Linux program's own X11 box: the desktop's scale, a saying taller
    than the screen, a display that refuses the connection. Each test has
    servers of its own, without a window manager, so that sizes are the
    box's own."""

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.windows:
            raise unittest.SkipTest("the X11 box is the Linux program's")
        need("Xvfb", "xdotool", "xprop", "xwininfo", "import")

    def display(self, **kwargs):
        d = Display(window_manager=False, noreset=True, **kwargs)
        self.addCleanup(d.stop)
        return d

    def start(self, display, args, asc, env=None):
        # A folder for each run: a running program cannot be copied over.
        self.runs = getattr(self, "runs", 0) + 1
        prog = self.program(asc, folder=f"prog{self.runs}")
        run = Run(self.target, prog, args, display.env(
            self.target.own_box_env(env or self.target.env())))
        self.addCleanup(run.kill)
        return run

    def wait_for_box(self, run, display):
        box = display.wait_for_window(CAPTION)
        self.assertIsNotNone(box, f"no box: {run.ended_how()}")
        return box

    def test_the_box_scales_with_the_desktops_dpi(self):
        asc = b"A saying of some length|and a second line\r\n"
        runs = {}
        for dpi in (96, 192):
            d = self.display()
            d.set_resources(f"Xft.antialias:\t1\nXft.dpi:\t{dpi}\n")
            runs[dpi] = (d, self.start(d, ["-mb", "-to:10"], asc))
        sizes = {}
        for dpi, (d, run) in runs.items():
            box = self.wait_for_box(run, d)
            button = d.windows("^OK$")
            self.assertEqual(len(button), 1)
            sizes[dpi] = {"box": d.size(box), "OK": d.size(button[0])}
        for what in ("box", "OK"):
            small, large = sizes[96][what], sizes[192][what]
            with self.subTest(what):
                self.assertGreaterEqual(large[0], 1.6 * small[0], sizes)
                self.assertGreaterEqual(large[1], 1.6 * small[1], sizes)
                self.assertLessEqual(large[0], 2.4 * small[0], sizes)

    def test_a_saying_taller_than_the_screen_ends_in_an_ellipsis_line(self):
        d = self.display(screen="320x240x24")
        lines = b"|".join(b"line %d" % i for i in range(1, 41))
        run = self.start(d, ["-mb", "-to:10"], lines + b"\r\n")
        box = self.wait_for_box(run, d)
        width, height = d.size(box)
        self.assertLessEqual(width, 320)
        self.assertLessEqual(height, 240)
        button = d.windows("^OK$")[0]
        # The text ends where the button's strip begins, a little above the
        # button.
        pixels = d.grab(box)
        strip = next(y for y in range(len(pixels) - 1, -1, -1)
                     if pixels[y][0] == (255, 255, 255))
        bands = ink_bands(pixels, strip)
        self.assertGreaterEqual(len(bands), 2, bands)
        # Lines of text are as tall as their letters; the last one is three
        # dots on the baseline.
        text_heights = [h for _, h in bands[:-1]]
        self.assertLessEqual(bands[-1][1] * 3, min(text_heights), bands)
        dots = pixels[bands[-1][0] + bands[-1][1] // 2]
        runs_of_ink = sum(1 for x in range(1, len(dots))
                          if sum(dots[x]) < 384 <= sum(dots[x - 1]))
        self.assertEqual(runs_of_ink, 3, "three dots")
        d.until_gone(lambda: d.click_window(button), run)
        r = run.wait()
        self.assertEqual((r.status, r.out, own_lines(r.err)), (0, b"", b""), r)

    def test_xlib_writes_nothing_when_the_display_refuses_it(self):
        folder = tempfile.mkdtemp(prefix="sagelot-auth-")
        self.addCleanup(shutil.rmtree, folder, True)
        cookie = authority_file(folder)
        d = self.display(auth=cookie)
        env = dict(self.target.env())
        cases = {"no cookie": os.path.join(folder, "none"),
                 "the cookie": cookie}
        runs = {}
        for name, xauthority in cases.items():
            env["XAUTHORITY"] = xauthority
            prog = self.program(b"refused?\r\n", folder=name)
            runs[name] = Run(self.target, prog, ["-mb", "-to:5"],
                             dict(env, DISPLAY=d.name))
            self.addCleanup(runs[name].kill)
        # With the cookie the same server takes the box.
        self.assertIsNotNone(d.wait_for_window(CAPTION, timeout=10))
        r = runs["no cookie"].wait()
        self.assertEqual(r.status, 0, r)
        self.assertEqual(
            own_lines(r.err).decode().splitlines(),
            ["Sagelot32: Kein Meldungsfenster: die Anzeige hat die "
             "Verbindung abgelehnt.",
             "Sagelot32: no message box: the display refused the "
             "connection."], r)
        self.assertGreater(r.seconds, 5.0, "still waits its time")
        r = runs["the cookie"].wait()
        self.assertEqual((r.status, own_lines(r.err)), (0, b""), r)


if __name__ == "__main__":
    harness.main()
