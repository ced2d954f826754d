"""The Windows program's box fits the screen it is on: under Wine on Xvfb
screens of three sizes at 96 and 192 dpi, the box lies inside the work area
with its OK, a saying taller than the screen keeps as many lines as the
box's own margins leave room for and ends in an ellipsis line, a run
without blanks is broken at the box's width, and a saying that fits
reaches the box exactly as it is."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from test_box import CAPTION, Display, Run, need

# The ellipsis in the ANSI code page 1252 of Wine's default locale.
ELLIPSIS = b"\x85"


SENTENCES = (b"Who digs a pit for others falls in it himself. "
             b"He who laughs last laughs best.")


def numbered(count):
    """A saying of count lines "line 1" to "line <count>", as the sayings
    file holds it (bars) and as the box is handed it (CR LF)."""
    lines = [b"line %d" % i for i in range(1, count + 1)]
    return b"|".join(lines) + b"\r\n", b"\r\n".join(lines)


# The rows every screen shows: (name, the sayings file's line, the saying as
# the box is handed it).
ROWS = (
    ("two sentences", SENTENCES + b"\r\n", SENTENCES),
    ("80 lines",) + numbered(80),
    ("a 4 KB run without blanks", b"x" * 4096 + b"\r\n", b"x" * 4096),
    # Far more than any screen holds: the system's box is never handed all
    # of it (Wine's showed nothing of a 1 MiB run, and wrapped round with
    # 3,000 lines).
    ("a 1 MiB run without blanks", b"x" * (1 << 20) + b"\r\n",
     b"x" * (1 << 20)),
    ("3,000 lines",) + numbered(3000),
)


def rect(line):
    left, top, right, bottom = (int(v) for v in line.split())
    return left, top, right - left, bottom - top


class FitsTheScreen(harness.TargetTestCase):
    """One Xvfb screen with a window manager and a Wine prefix of this
    file's own (the box tests' one runs beside it, on another display)."""

    SCREEN = (1024, 768)
    DPI = 96

    @classmethod
    def setUpClass(cls):
        if not harness.TARGET.windows:
            raise unittest.SkipTest("the system's box is the Windows one")
        need("Xvfb", "xdotool", "xprop", "xwininfo", "evilwm", "wineserver")
        w, h = cls.SCREEN
        cls.display = Display(screen=f"{w}x{h}x24")
        cls.addClassCleanup(cls.display.stop)
        prefix = os.environ.get("SAGELOT_BOX_WINEPREFIX")
        prefix = (prefix + "-fit") if prefix else tempfile.mkdtemp(
            prefix="sagelot-box-fit-wine-")
        os.makedirs(prefix, exist_ok=True)
        env = cls.display.env()
        env.update(WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        # Wine's desktop process belongs to the display it was started on:
        # each class ends the prefix's server for the next one.
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=env,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=60)
        # The desktop's scale, which the prefix keeps: read when the server
        # starts.
        scale = ["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v",
                 "LogPixels", "/t", "REG_DWORD", "/d", str(cls.DPI), "/f"]
        # A server of this prefix left by a run that was cut short would
        # make -p fail.
        subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        for cmd in (["wineserver", "-p"], ["wineboot"], scale,
                    ["wineserver", "-k"], ["wineserver", "-p"], ["wineboot"]):
            subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=240, check=True)
        cls.wine_env = env

    def show(self, asc):
        """Starts the program on asc; returns the run, the box's window
        geometry on the screen (x, y, width, height), the OK button's centre
        and the box's text as the box holds it."""
        run, geometry, ok, text, _ = self.show_with_caption(asc)
        return run, geometry, ok, text

    def start_box(self, asc):
        """A box run of a program of its own with asc, and its box once it
        is on the screen."""
        self.runs = getattr(self, "runs", 0) + 1
        prog = self.program(asc, folder=f"prog{self.runs}")
        run = Run(self.target, prog, ["-mb", "-to:30"], self.wine_env)
        self.addCleanup(run.kill)
        box = self.display.wait_for_window(CAPTION)
        self.assertIsNotNone(box, f"no box: {run.ended_how()}")
        return run, box

    def show_layout(self, asc):
        """show, and the box as Windows sees it: the box's, its text's, its
        OK's and the work area's (x, y, width, height), and the height of a
        line of its font."""
        run, box = self.start_box(asc)
        x, y, rest = self.probe("20", "layout")
        lines = rest.split(b"\n", 5)
        layout = [rect(line) for line in lines[:4]] + [int(lines[4])]
        return run, self.geometry(box), (x, y), layout, lines[5]

    def show_with_caption(self, asc):
        """show, and the least width of a title bar with the whole
        caption."""
        run, box = self.start_box(asc)
        x, y, text = self.probe()
        caption = int(self.probe("20", "caption")[2])
        return run, self.geometry(box), (x, y), text, caption

    def probe(self, *args):
        """box_probe's first line (the OK button's centre) as numbers and
        what follows it."""
        helper = os.path.join(os.environ.get("SAGELOT_WIN32_HELPERS", ""),
                              "box_probe.exe")
        if not os.path.isfile(helper):
            harness.missing(f"box_probe.exe is not built: {helper or 'unset'}")
        p = subprocess.run(["wine", helper, *args], env=self.wine_env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(p.returncode, 0, "box_probe found no box")
        first, _, rest = p.stdout.partition(b"\n")
        x, y = (int(v) for v in first.split())
        return x, y, rest

    def geometry(self, window):
        p = subprocess.run(["xwininfo", "-id", str(window)],
                           env=self.display.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=20, check=True)
        fields = dict(line.strip().split(":", 1)
                      for line in p.stdout.decode().splitlines()
                      if ":" in line)
        return tuple(int(fields[k]) for k in (
            "Absolute upper-left X", "Absolute upper-left Y", "Width",
            "Height"))

    def assert_on_screen(self, geometry, ok):
        w, h = self.SCREEN
        x, y, width, height = geometry
        self.assertGreaterEqual(x, 0, geometry)
        self.assertGreaterEqual(y, 0, geometry)
        self.assertLessEqual(x + width, w, geometry)
        self.assertLessEqual(y + height, h, geometry)
        self.assertTrue(0 <= ok[0] < w and 0 <= ok[1] < h, ok)

    def confirm(self, run, ok):
        """OK is where the box says, on the screen: clicking it ends the
        run. The click goes once the box holds the focus, and again while
        the box is there."""
        box = self.display.wait_for_window(CAPTION)
        self.assertIsNotNone(box, f"no box: {run.ended_how()}")
        harness.wait_for_focus(self.display, box)
        self.display.until_gone(lambda: self.display.click_at(*ok), run)
        r = run.wait()
        self.assertEqual((r.status, r.out), (0, b""), r)
        self.assertLess(r.seconds, 25, "ended by the click, not the time")
        self.assertEqual(self.display.windows_gone(CAPTION), [], "the box is gone")

    def gone(self, run):
        """Ends run if it still runs, and waits until its box is gone, so
        that the next box found is the next run's."""
        run.kill()
        deadline = time.monotonic() + 20
        while self.display.windows(CAPTION) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.display.windows(CAPTION), [],
                         "the box is gone with its program")

    def test_a_short_saying_shows_its_lines_and_the_whole_caption(self):
        # Every line that fits before the ellipsis line, none cut by the
        # screen; a box wide enough for its caption.
        for name, saying in (("two sentences", SENTENCES),
                             ("one letter", b"A")):
            with self.subTest(name):
                run, geometry, ok, text, caption = self.show_with_caption(
                    saying + b"\r\n")
                try:
                    self.assert_on_screen(geometry, ok)
                    self.assertGreaterEqual(
                        geometry[2], min(caption, self.SCREEN[0]), geometry)
                    # What the box shows, its breaks aside, is the saying's
                    # start.
                    lines = text.split(b"\r\n")
                    if lines[-1] == ELLIPSIS:
                        lines.pop()
                        self.assertGreaterEqual(len(lines), 2, text)
                    self.assertTrue(
                        saying.replace(b" ", b"").startswith(
                            b"".join(lines).replace(b" ", b"")), text)
                    self.confirm(run, ok)
                finally:
                    self.gone(run)

    def test_rows_lie_in_the_work_area_with_the_lines_that_fit(self):
        for name, asc, saying in ROWS:
            with self.subTest(name):
                run, geometry, ok, layout, text = self.show_layout(asc)
                try:
                    # Where the box is the window manager says (it moves a
                    # window by its own frame); how big it is, Windows.
                    self.assert_on_screen(geometry, ok)
                    box, text_rect, ok_rect, work, line = layout
                    self.assertTrue(box[2] <= work[2] and box[3] <= work[3],
                                    f"the box {box} on {work}")
                    self.assert_inside(ok_rect, box, "OK")
                    self.assertGreaterEqual(ok_rect[1],
                                            text_rect[1] + text_rect[3],
                                            "OK below the text")
                    # What the box takes around its text leaves room for
                    # this many lines.
                    room = max(1, (work[3] - (box[3] - text_rect[3])) // line)
                    lines = text.split(b"\r\n")
                    # A box of one line ends that line in the ellipsis.
                    cut = text.endswith(ELLIPSIS)
                    if cut:
                        lines[-1] = lines[-1][:-len(ELLIPSIS)]
                        if not lines[-1]:
                            lines.pop()
                        self.assertLessEqual(
                            abs(len(text.split(b"\r\n")) - room), 1,
                            (room, text[:200]))
                    else:
                        self.assertLessEqual(len(lines), room, text[:200])
                    # The saying's start, in order, its breaks and blanks
                    # aside: a run is broken, not cut, where it fits.
                    shown = b"".join(lines).replace(b" ", b"")
                    whole = saying.replace(b"\r\n", b"").replace(b" ", b"")
                    if cut:
                        self.assertTrue(shown and whole.startswith(shown),
                                        text[:200])
                    else:
                        self.assertEqual(shown, whole)
                    self.confirm(run, ok)
                finally:
                    self.gone(run)

    def assert_inside(self, inner, outer, what):
        x, y, w, h = inner
        ox, oy, ow, oh = outer
        self.assertTrue(ox <= x and oy <= y and x + w <= ox + ow and
                        y + h <= oy + oh, f"{what} {inner} in {outer}")

    def test_a_saying_that_fits_is_shown_as_it_is(self):
        _, five = numbered(5)
        _, thirty = numbered(30)
        words = b" ".join(b"word%d" % i for i in range(60))
        cases = {
            "five lines": five,
            "thirty lines": thirty,
            "a paragraph the box wraps": words,
            "a TAB, umlauts, a word wider than the wrap": b"a\tb\r\n\xe4\xf6 " +
            b"y" * 70,
        }
        for name, shown in cases.items():
            with self.subTest(name):
                # OEM 850 and ANSI 1252 agree below 128; the umlauts are
                # written in OEM.
                asc = shown.replace(b"\r\n", b"|").replace(
                    b"\xe4\xf6", b"\x84\x94") + b"\r\n"
                run, geometry, ok, text = self.show(asc)
                try:
                    self.assertEqual(text, shown)
                    self.assert_on_screen(geometry, ok)
                    self.confirm(run, ok)
                finally:
                    self.gone(run)


class FitsASmallScreen(FitsTheScreen):
    """The same on a screen of 640 x 480: still the saying's first lines and
    OK."""

    SCREEN = (640, 480)

    # The fitting sayings above are too tall for this screen.
    test_a_saying_that_fits_is_shown_as_it_is = None


class FitsATinyScreen(FitsASmallScreen):
    """320 x 240."""

    SCREEN = (320, 240)


class FitsTheScaledScreen(FitsASmallScreen):
    """1024 x 768 at twice the scale (192 dpi): a line of the font is 25 px
    high, the button 50 px."""

    SCREEN = (1024, 768)
    DPI = 192


class FitsAScaledSmallScreen(FitsTheScaledScreen):
    """640 x 480 at 192 dpi."""

    SCREEN = (640, 480)


class FitsATinyScaledScreen(FitsTheScaledScreen):
    """320 x 240 at 192 dpi: still two lines of a saying show before the
    ellipsis line."""

    SCREEN = (320, 240)


class MeasuresTheBoxNotTheSystem(unittest.TestCase):
    """The fit is built on what the box reports on any system: the program
    never asks whether it runs under Wine."""

    def test_the_program_names_no_wine(self):
        if not harness.TARGET.windows:
            self.skipTest("the Windows program")
        if shutil.which("strings") is None:
            harness.missing("strings is not installed")
        for encoding in ("s", "l"):  # 8-bit text, and UTF-16LE
            p = subprocess.run(["strings", "-a", "-e", encoding,
                                harness.TARGET.binary],
                               stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, timeout=60, check=True)
            self.assertNotIn(b"wine", p.stdout.lower(), encoding)


if __name__ == "__main__":
    harness.main()
