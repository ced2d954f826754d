"""The Windows installer as a user meets it, under Wine on an Xvfb display:
its pages, clicked through in English and German, and the uninstaller's
word that Sagelot32 runs, with Cancel and Retry."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from test_installer import (FILES, UNINSTALL_KEY, UNINSTALLER,
                            VERSION, maps_file, read_lnk, wait_for)

IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
# The console's window, on Windows and under Wine.
CONSOLE_CLASSES = {"ConsoleWindowClass", "WineConsoleClass"}


class Pages(unittest.TestCase):
    """The installer as a user meets it, under Wine on an Xvfb display:
    welcome, licence, folder and log-on option come before anything is
    installed, then the progress and the finish page, whose "Show a saying
    now" brings up the box; in the system's language. And the uninstaller's
    word that Sagelot32 runs, with Cancel and Retry."""

    # (LANG, the window's caption)
    LANGUAGES = (("C.UTF-8", "Sagelot32 Setup"),
                 ("de_DE.UTF-8", "Installation von Sagelot32"))

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.name != "win32":
            raise unittest.SkipTest("the installer is the Windows one")
        for tool in ("Xvfb", "xdotool", "xprop", "evilwm", "import",
                     "localedef"):
            if shutil.which(tool) is None:
                harness.missing(f"{tool} is not installed")
        cls.setup = os.path.join(os.environ.get("SAGELOT_WIN32_BUILD_DIR", ""),
                                 f"Sagelot32-{VERSION}-setup.exe")
        if not os.path.isfile(cls.setup):
            harness.missing(f"no installer built: {cls.setup} (makensis?)")
        cls.locales = tempfile.mkdtemp(prefix="sagelot-setup-locales-")
        cls.addClassCleanup(shutil.rmtree, cls.locales, True)
        made = subprocess.run(
            ["localedef", "-i", "de_DE", "-f", "UTF-8",
             os.path.join(cls.locales, "de_DE.UTF-8")],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        assert made.returncode in (0, 1), made.stderr  # 1: with warnings
        cls.prefix = tempfile.mkdtemp(prefix="sagelot-pages-")
        cls.addClassCleanup(shutil.rmtree, cls.prefix, True)

    def image(self, display, window):
        """The window's pixels, to tell one page from the next."""
        return subprocess.run(
            ["import", "-window", str(window), "rgb:-"], env=display.env(),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, timeout=60, check=True).stdout

    def settled(self, display, window, what, previous=None, timeout=60):
        """The top of the window, where each page has its title, once it is
        drawn: other than previous, and the same in three grabs in a row.
        (Below, a caret may blink.)"""
        grabs = []
        width = self.geometry(display, window)[2]

        def drawn():
            grabs.append(self.image(display, window)[:60 * width * 3])
            last = grabs[-3:]
            # A window just mapped is one colour for a moment.
            return (len(last) == 3 and last[0] != previous and
                    last.count(last[0]) == 3 and
                    len(set(last[0][::101])) > 16 and last[0])
        return wait_for(what, drawn, timeout, 0.3)

    def wait_for_program(self, exe):
        """Until the program runs from its file, which it then holds."""
        def running():
            for pid in os.listdir("/proc"):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        if not f.read().startswith(exe.encode()):
                            continue
                except OSError:
                    continue
                if maps_file(pid, exe):
                    return True
            return False
        wait_for(f"{exe} to run", running, 60)

    def session(self, lang):
        """A display and the environment of a Wine session on it, in the
        class's prefix, with nothing of Sagelot32 installed."""
        import test_box
        display = test_box.Display()
        self.addCleanup(display.stop)
        prefix = self.prefix
        env = display.env()
        for key in list(env):
            if key.startswith("LC_") or key == "LANGUAGE":
                del env[key]
        env.update(WINEPREFIX=prefix, WINEDEBUG="-all", LANG=lang,
                   LOCPATH=self.locales,
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        # The prefix's Wine ends with each session: its desktop belongs to
        # this display.
        self.addCleanup(subprocess.run, ["wineserver", "-k"], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        timeout=60)
        subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=240, check=True)
        users = os.path.join(prefix, "drive_c", "users")
        for path in glob.glob(os.path.join(users, "*", "AppData", "Local",
                                           "Programs", "Sagelot32")) + \
                glob.glob(os.path.join(users, "*", "AppData", "Roaming",
                                       "Microsoft", "Windows", "Start Menu",
                                       "Programs", "StartUp")):
            shutil.rmtree(path)
        return display, env

    @staticmethod
    def geometry(display, window):
        text = display.xdotool("getwindowgeometry", str(window))
        x, y = (int(v) for v in text.split("Position: ")[1]
                .split(" ")[0].split(","))
        w, h = (int(v) for v in text.split("Geometry: ")[1]
                .split()[0].split("x"))
        return x, y, w, h

    def click(self, display, window, dx, dy, done, what):
        """Clicks window at (dx, dy) from its bottom right corner, where it
        is now (the window manager may have moved it), until done() says
        the click was taken; returns what done() gave. A click that a
        window just shown lets pass is made again; one taken shows in a
        moment, long before the wait is out, so that no second click lands
        on what the first one brought up."""
        def act():
            x, y, w, h = self.geometry(display, window)
            # Without --sync: the pointer may be there already from the
            # last page, and xdotool would wait for it to move.
            display.xdotool("mousemove", str(x + w - dx), str(y + h - dy),
                            "sleep", "0.2", "click", "1")
        return harness.repeat_until(act, done, what, tries=3, wait=15)[0]

    @staticmethod
    def click_at(display, where, done, what):
        """Clicks at where (box_probe's "x y", the OK button's centre on
        the screen) until done() says the click was taken."""
        x, y = where.split()
        harness.repeat_until(
            lambda: display.xdotool("mousemove", x.decode(), y.decode(),
                                    "sleep", "0.2", "click", "1"),
            done, what, tries=3, wait=15)

    def press(self, display, window, key, done, what):
        """Sends key to window once it holds the keyboard focus, again
        while done() says it was not taken; returns what done() gave."""
        def act():
            harness.wait_for_focus(display, window)
            display.xdotool("key", key)
        return harness.repeat_until(act, done, what, tries=3, wait=15)[0]

    def next_button(self, display, window, done, what):
        # Next, Install and Finish stand in one place, right of Back.
        return self.click(display, window, 158, 23, done, what)

    def page_left(self, display, window, page):
        """done() for a click on a page: the window's top is no longer that
        page's (the next one then settles)."""
        width = self.geometry(display, window)[2]
        return lambda: self.image(display, window)[:60 * width * 3] != page

    def up_to_install(self, display, window, before_page=lambda page: None):
        """Clicks through welcome, licence, folder and log-on option, then
        Install; the pages' pixels."""
        pages = [self.settled(display, window, "the welcome page drawn")]
        for page in range(1, 4):
            before_page(page)
            self.next_button(display, window,
                             self.page_left(display, window, pages[-1]),
                             f"page {page - 1} to take Next")
            pages.append(self.settled(display, window, f"page {page} drawn",
                                      pages[-1]))
        before_page(4)
        self.next_button(display, window,
                         self.page_left(display, window, pages[-1]),
                         "the log-on page to take Install")
        return pages

    def walk(self, lang, caption):
        display, env = self.session(lang)
        prefix = self.prefix
        setup = subprocess.Popen(["wine", self.setup], env=env,
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(setup.kill)
        window = display.wait_for_window(f"^{caption}$", 60)
        self.assertIsNotNone(window, f"no window {caption!r}")
        installed = glob.glob(os.path.join(
            prefix, "drive_c", "users", "*", "AppData", "Local", "Programs",
            "Sagelot32"))
        self.assertEqual(installed, [])

        def nothing_installed(page):
            self.assertFalse(glob.glob(os.path.join(
                prefix, "drive_c", "users", "*", "AppData", "Local",
                "Programs", "Sagelot32", "*")), f"installed before page {page}")

        # Welcome, licence, folder, log-on option: nothing installed yet.
        pages = self.up_to_install(display, window, nothing_installed)

        found = wait_for("the uninstaller installed", lambda: glob.glob(
            os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local",
                         "Programs", "Sagelot32", UNINSTALLER)), 120)
        folder = os.path.dirname(found[0])
        # The last thing the install writes: the log-on option is ticked.
        wait_for("the Startup shortcut", lambda: os.path.exists(os.path.join(
            folder, "..", "..", "..", "Roaming", "Microsoft", "Windows",
            "Start Menu", "Programs", "StartUp", "Sagelot32.lnk")), 120)
        pages.append(self.settled(display, window, "the finish page drawn",
                                  pages[-1]))
        self.assertEqual(len(set(pages)), 5, "five pages, each its own")
        # Finish, with "Show a saying now" ticked: the box comes up.
        self.next_button(
            display, window, lambda: display.windows("^Sagelot32$") or
            window not in display.windows(f"^{caption}$"),
            "the finish page to take Finish")
        box = display.wait_for_window("^Sagelot32$", 60)
        self.assertIsNotNone(box, "no box after the finish page")
        # Wine names a program it starts by its Windows path.
        commands = []
        for pid in os.listdir("/proc"):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read().replace(b"\0", b" ").strip()
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if (b"WINEPREFIX=" + self.prefix.encode() in environ and
                    b"Sagelot32.exe" in cmdline):
                commands.append(cmdline)
        self.assertTrue(commands, "the program does not run")
        self.assertTrue(all(c.endswith(b"Sagelot32.exe -mb")
                            for c in commands), commands)
        setup.wait(timeout=60)

    def test_uninstall_asks_while_the_program_runs(self):
        display, env = self.session("C.UTF-8")
        subprocess.run(["wine", self.setup, "/S"], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240, check=True)
        folder, = glob.glob(os.path.join(
            self.prefix, "drive_c", "users", "*", "AppData", "Local",
            "Programs", "Sagelot32"))
        menu, = glob.glob(os.path.join(
            self.prefix, "drive_c", "users", "*", "AppData", "Roaming",
            "Microsoft", "Windows", "Start Menu", "Programs",
            "Sagelot32.lnk"))

        def registered():
            return subprocess.run(
                ["wine", "reg", "query", UNINSTALL_KEY], env=env,
                stdin=subprocess.DEVNULL, capture_output=True,
                timeout=120).returncode == 0

        def ask(seconds):
            """Starts the program for that long and the uninstaller; clicks
            Uninstall; returns the box that says the program runs, with the
            program."""
            program = subprocess.Popen(
                ["wine", os.path.join(folder, "Sagelot32.exe"),
                 f"-to:{seconds}"], env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(program.kill)
            self.wait_for_program(os.path.join(folder, "Sagelot32.exe"))
            uninstaller = subprocess.Popen(
                ["wine", os.path.join(folder, UNINSTALLER)], env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            self.addCleanup(uninstaller.wait, 60)
            self.addCleanup(uninstaller.kill)
            self.uninstalling = uninstaller
            # NSIS ends the caption with a blank.
            window = display.wait_for_window("^Sagelot32 Uninstall", 60)
            self.uninstaller_window = window
            self.assertIsNotNone(window, "no uninstaller")
            self.settled(display, window, "the uninstaller's page drawn")
            boxes = self.next_button(display, window, lambda: [
                b for b in display.windows("^Sagelot32 Uninstall")
                if b != window], "the word that Sagelot32 runs")
            return boxes[0], program

        def click(box, button):
            # Retry and Cancel stand side by side in the box's middle.
            w = self.geometry(display, box)[2]
            dx = {"Retry": -49, "Cancel": 52}[button]
            self.click(display, box, w - w // 2 - dx, 22,
                       lambda: box not in display.windows(
                           "^Sagelot32 Uninstall"), f"{button} to be taken")

        # Cancelled on its first page, and sure of it: status 1.
        uninstaller = subprocess.Popen(
            ["wine", os.path.join(folder, UNINSTALLER)], env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.addCleanup(uninstaller.kill)
        window = display.wait_for_window("^Sagelot32 Uninstall", 60)
        self.assertIsNotNone(window, "no uninstaller")
        self.settled(display, window, "the uninstaller's page drawn")
        sure = self.press(display, window, "Escape", lambda: [
            b for b in display.windows("^Sagelot32 Uninstall")
            if b != window], "the question whether to quit")[0]
        self.press(display, sure, "Return",
                   lambda: uninstaller.poll() is not None,
                   "the uninstaller to quit")
        self.assertEqual(uninstaller.wait(timeout=60), 1, "cancelled")
        self.assertEqual(set(os.listdir(folder)), FILES)

        # Cancel: Sagelot32 stays installed as it was, status 2.
        box, program = ask(60)
        # The uninstaller gives up as the box goes.
        click(box, "Cancel")
        # Its log says why; Cancel (Close is greyed out) ends it with
        # status 2.
        window = self.uninstaller_window
        self.settled(display, window, "the uninstaller's log drawn")
        self.press(display, window, "Escape",
                   lambda: self.uninstalling.poll() is not None,
                   "the uninstaller to end on Cancel")
        self.assertEqual(self.uninstalling.wait(timeout=60), 2,
                         "nothing removed")
        self.assertEqual(set(os.listdir(folder)), FILES)
        self.assertTrue(os.path.isfile(menu), "the Start-menu entry went")
        self.assertTrue(registered(), "the Uninstall key went")
        subprocess.run(["wineserver", "-k"], env=env, timeout=60)
        program.wait(timeout=60)
        subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=240, check=True)
        # Retry once the user has closed the program: all goes.
        box, program = ask(60)
        subprocess.run(["wine", "taskkill", "/f", "/im", "Sagelot32.exe"],
                       env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
        program.wait(timeout=60)
        click(box, "Retry")
        wait_for("the folder to go", lambda: not os.path.exists(folder), 60)
        # The log stays up, as it says what could not go yet. All gone:
        # status 0.
        self.close_log(display)
        self.assertEqual(self.uninstalling.wait(timeout=60), 0, "all gone")
        self.assertFalse(os.path.exists(menu))
        # The key goes last.
        wait_for("the Uninstall key to go", lambda: not registered(), 60)

    def close_log(self, display):
        """Clicks Close, where Next was, on the uninstaller's log page."""
        window = self.uninstaller_window
        self.settled(display, window, "the uninstaller's log drawn")
        self.next_button(display, window,
                         lambda: self.uninstalling.poll() is not None,
                         "the uninstaller to end on Close")

    def test_refuses_windows_older_than_7_in_a_box(self):
        """On a Windows that says it is XP the installer says why it stops,
        in a box, and ends with status 5; nothing is installed."""
        display, env = self.session("C.UTF-8")
        key = ["HKCU\\Software\\Wine", "/v", "Version"]
        subprocess.run(["wine", "reg", "add", *key, "/d", "winxp", "/f"],
                       env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120, check=True)
        self.addCleanup(subprocess.run, ["wine", "reg", "delete", *key, "/f"],
                        env=env, stdin=subprocess.DEVNULL,
                        capture_output=True, timeout=120)
        setup = subprocess.Popen(["wine", self.setup], env=env,
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(setup.kill)
        box = display.wait_for_window("^Sagelot32 Setup$", 60)
        self.assertIsNotNone(box, "no word why")
        self.assertEqual(len(display.windows("^Sagelot32 Setup$")), 1,
                         "only the box, no pages")
        self.press(display, box, "Return", lambda: setup.poll() is not None,
                   "the installer to end on OK")
        self.assertEqual(setup.wait(timeout=60), 5)
        self.assertFalse(glob.glob(os.path.join(
            self.prefix, "drive_c", "users", "*", "AppData", "Local",
            "Programs", "Sagelot32")))

    def test_update_asks_while_the_program_runs(self):
        """Installing over a running Sagelot32: the installer says so,
        with Retry and Cancel; Cancel changes nothing and ends with status
        3 after its word why."""
        display, env = self.session("C.UTF-8")
        subprocess.run(["wine", self.setup, "/S"], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240, check=True)
        folder, = glob.glob(os.path.join(
            self.prefix, "drive_c", "users", "*", "AppData", "Local",
            "Programs", "Sagelot32"))

        def files():
            found = {}
            for name in os.listdir(folder):
                with open(os.path.join(folder, name), "rb") as f:
                    found[name] = f.read()
            return found
        before = files()
        exe = os.path.join(folder, "Sagelot32.exe")
        program = subprocess.Popen(["wine", exe, "-to:120"], env=env,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(program.kill)
        self.wait_for_program(exe)
        setup = subprocess.Popen(["wine", self.setup], env=env,
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(setup.kill)
        window = display.wait_for_window("^Sagelot32 Setup$", 60)
        self.assertIsNotNone(window, "no installer")
        self.up_to_install(display, window)

        def box():
            return [b for b in display.windows("^Sagelot32 Setup$")
                    if b != window]
        asking = wait_for("the word that Sagelot32 runs", box, 60)[0]
        # Retry and Cancel stand side by side in the box's middle; then
        # comes why nothing was installed, with OK.
        w = self.geometry(display, asking)[2]
        why = self.click(display, asking, w - w // 2 - 52, 22, lambda: [
            b for b in box() if b != asking],
            "the word that nothing changed")[0]
        self.press(display, why, "Return", lambda: setup.poll() is not None,
                   "the installer to end on OK")
        self.assertEqual(setup.wait(timeout=60), 3)
        self.assertEqual(files(), before, "changed while it ran")

    def test_logon_box_comes_without_a_console(self):
        """The log-on shortcut's command line, run as the session runs it at
        log-on: the box with a saying, and no console anywhere (no console
        window, no console host process); the run ends with the program's
        status. A console run from cmd still writes its saying."""
        import pe
        display, env = self.session("C.UTF-8")
        subprocess.run(["wine", self.setup, "/S", "/LOGON"], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240, check=True)
        home, = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*",
                                       "AppData"))
        programs = os.path.join(home, "Roaming", "Microsoft", "Windows",
                                "Start Menu", "Programs")
        target, strings = read_lnk(os.path.join(programs, "StartUp",
                                                "Sagelot32.lnk"))
        self.assertEqual(read_lnk(os.path.join(programs, "Sagelot32.lnk")),
                         (target, strings), "the Start menu's box")
        drive_c = os.path.join(self.prefix, "drive_c")
        folder = os.path.join(home, "Local", "Programs", "Sagelot32")
        self.assertEqual(os.path.join(drive_c, *target[3:].split("\\")),
                         os.path.join(folder, "Sagelot32w.exe"))
        self.assertEqual(pe.PeFile(os.path.join(folder, "Sagelot32w.exe"))
                         .subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)
        command = ["wine", target, *strings["arguments"].split()]
        helpers = os.environ.get("SAGELOT_WIN32_HELPERS", "")

        def helper(name, *args):
            path = os.path.join(helpers, name)
            if not os.path.isfile(path):
                harness.missing(f"{name} is not built: {path}")
            return subprocess.run(["wine", path, *args], env=env,
                                  stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)

        def consoles():
            """The console host processes of the prefix."""
            found = []
            for pid in os.listdir("/proc"):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        cmdline = f.read()
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        environ = f.read().split(b"\0")
                except OSError:
                    continue
                if (b"WINEPREFIX=" + self.prefix.encode() in environ and
                        b"conhost" in cmdline.lower()):
                    found.append(cmdline)
            return found

        with open(os.path.join(folder, "Sagelot32.asc"), "rb") as f:
            sayings = {s.replace(b"|", b"\r\n").decode("utf-8")
                       .encode("cp1252", "replace")
                       for s in f.read().lstrip(b"\xef\xbb\xbf")
                       .split(b"\r\n")}
        run = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        self.addCleanup(run.kill)
        box = display.wait_for_window("^Sagelot32$", 60)
        self.assertIsNotNone(box, "no box")
        probed = helper("box_probe.exe")
        self.assertEqual(probed.returncode, 0, "box_probe found no box")
        where, _, text = probed.stdout.partition(b"\n")
        self.assertIn(text, sayings)
        classes = set(helper("shell_probe.exe", "windows").stdout
                      .decode().split())
        self.assertIn("#32770", classes, "the box among the windows")
        self.assertFalse(classes & CONSOLE_CLASSES, classes)
        self.assertEqual(consoles(), [])
        self.click_at(display, where, lambda: run.poll() is not None,
                      "the box to end the run on OK")
        out, err = run.communicate(timeout=60)
        self.assertEqual((run.returncode, out), (0, b""), err)
        self.assertEqual(consoles(), [])

        # The program's own status comes through: no sayings file.
        asc = os.path.join(folder, "Sagelot32.asc")
        os.rename(asc, asc + ".away")
        gone = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        os.rename(asc + ".away", asc)
        self.assertEqual(gone.returncode, 1, gone)
        self.assertIn(b"Sagelot32.asc", gone.stdout)

        # No program beside the starter: it says so, and ends with 1.
        exe = os.path.join(folder, "Sagelot32.exe")
        os.rename(exe, exe + ".away")
        self.addCleanup(lambda: os.path.exists(exe + ".away") and
                        os.rename(exe + ".away", exe))
        run = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.addCleanup(run.kill)
        self.assertIsNotNone(display.wait_for_window("^Sagelot32$", 60),
                             "no word that Sagelot32 could not start")
        probed = helper("box_probe.exe")
        where, _, text = probed.stdout.partition(b"\n")
        self.assertIn(b"Sagelot32 could not be started.", text)
        self.assertIn(b"Sagelot32.exe", text)
        self.click_at(display, where, lambda: run.poll() is not None,
                      "the word to end the starter on OK")
        self.assertEqual(run.wait(timeout=60), 1)
        os.rename(exe + ".away", exe)

        # On a console, as it always was.
        console = subprocess.run(
            ["wine", "cmd", "/c", target[:-len("w.exe")] + ".exe"], env=env,
            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(console.returncode, 0, console)
        self.assertIn(console.stdout.removesuffix(b"\r\n")
                      .decode("utf-8").encode("cp1252", "replace"), sayings)

    def test_pages_and_the_saying_at_the_end(self):
        for lang, caption in self.LANGUAGES:
            with self.subTest(lang=lang):
                self.walk(lang, caption)


if __name__ == "__main__":
    harness.main()
