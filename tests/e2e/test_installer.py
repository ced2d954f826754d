"""The Windows installer, run silently under Wine in a prefix of this test's
own: what it installs and registers, the log-on option, the program it
leaves runs, and its uninstaller takes everything away again, also while
the program runs and from folders the installer made; nothing of anyone
else's is touched, in their folders or in folders /D= cannot use, and a
running program is never replaced silently. The pages, clicked through on
a display, are in test_installer_pages.py."""

import glob
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import harness
import test_resources

VERSION = "1.0.0.26"
UNINSTALL_KEY = ("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                 "Uninstall\\Sagelot32")
RUNONCE_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
# Where Win+R looks the program and its starter up by their names, and the
# user's environment.
APP_PATHS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
ENVIRONMENT_KEY = "HKCU\\Environment"
RUNONCE_VALUE = "Sagelot32 uninstall"
# The one to start, which waits for NSIS's uninstaller, and that one.
UNINSTALLER, UNINSTALLER_CORE = ("Sagelot32-uninstall.exe",
                                 "Sagelot32-uninstall-core.exe")
FILES = {"Sagelot32.exe", "Sagelot32w.exe", "Sagelot32.asc",
         "Sagelot32en.txt", "Sagelot32de.txt", "Sagelot32-LICENSE.txt",
         "Sagelot32-NOTICES.txt", UNINSTALLER, UNINSTALLER_CORE}
# The installer's statuses.
FOLDER_REFUSED, PROGRAM_RAN, OLD_WINDOWS = 2, 3, 5
# The uninstaller's: all gone; the rest goes at the next log-on; something
# stays that could not be scheduled; it could not start.
ALL_GONE, SCHEDULED, NOT_SCHEDULED, NO_UNINSTALLER = 0, 3, 4, 5
# A shell link's show command.
SW_SHOWNORMAL = 1
# The one Start-menu entry, at the top of the user's programs, and the
# log-on shortcut: (target's file name, arguments, show command). The box
# comes through the windowless starter.
LINK = ("Sagelot32w.exe", "-mb -to:30", SW_SHOWNORMAL)
# The Start-menu folder of earlier versions and the shortcuts they made in
# it.
OLD_MENU, OLD_MENU_LINKS = "Sagelot32", ("Sagelot32.lnk",
                                         "Sagelot32 (English).lnk",
                                         "Sagelot32 (Deutsch).lnk")

LNK_ID_LIST, LNK_LINK_INFO, LNK_UNICODE = 0x1, 0x2, 0x80
LNK_STRINGS = ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"),
               (0x20, "arguments"), (0x40, "icon"))


def wait_for(what, state, timeout=90, step=0.1):
    """Waits until state() is true and returns it; fails naming what was
    waited for when the deadline passes."""
    deadline = time.monotonic() + timeout
    while True:
        value = state()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout} s for {what}")
        time.sleep(step)


def maps_file(pid, path):
    """Whether the process has the file mapped, as a running program's
    image is: from then on it cannot be replaced."""
    try:
        with open(f"/proc/{pid}/maps", "rb") as f:
            return os.path.realpath(path).encode() in f.read()
    except OSError:
        return False


def read_lnk(path):
    """(target path, {string: value}) of a shell link file; "show" is its
    show command."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    show = struct.unpack_from("<I", data, 0x3C)[0]
    p = 0x4C
    if flags & LNK_ID_LIST:
        p += 2 + struct.unpack_from("<H", data, p)[0]
    target = ""
    if flags & LNK_LINK_INFO:
        size = struct.unpack_from("<I", data, p)[0]
        base = p + struct.unpack_from("<I", data, p + 16)[0]
        target = data[base:data.index(b"\0", base)].decode("latin-1")
        p += size
    wide = flags & LNK_UNICODE
    strings = {}
    for bit, key in LNK_STRINGS:
        if flags & bit:
            count = struct.unpack_from("<H", data, p)[0]
            size = count * 2 if wide else count
            raw = data[p + 2:p + 2 + size]
            # Wine counts the closing NUL too.
            strings[key] = raw.decode(
                "utf-16-le" if wide else "latin-1").rstrip("\0")
            p += 2 + size
    strings["show"] = show
    return target, strings


def icon_images(resources):
    return {v for (t, _, _), v in resources.items()
            if t == test_resources.RT_ICON}


class InstallerCase(unittest.TestCase):
    """A Wine prefix of the class's own, and the installer to run in it."""

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.name != "win32":
            raise unittest.SkipTest("the installer is the Windows one")
        build = os.environ.get("SAGELOT_WIN32_BUILD_DIR", "")
        cls.setup = os.path.join(build, f"Sagelot32-{VERSION}-setup.exe")
        # The program as the installer carries it.
        cls.shipped_program = os.path.join(build, "setup-stage",
                                           "Sagelot32.exe")
        if not os.path.isfile(cls.setup):
            harness.missing(f"no installer built: {cls.setup} (makensis?)")
        cls.asc = os.environ["SAGELOT_WIN32_ASC"]
        cls.prefix = tempfile.mkdtemp(prefix="sagelot-setup-")
        cls.env = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all",
                       # No menus of the real desktop, no add-on downloads.
                       WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        cls.env.pop("DISPLAY", None)
        cls.wine(["wineboot", "-i"])
        users = [u for u in glob.glob(os.path.join(cls.prefix, "drive_c",
                                                   "users", "*"))
                 if os.path.basename(u) != "Public"]
        assert len(users) == 1, users
        cls.home = users[0]
        cls.folder = os.path.join(cls.home, "AppData", "Local", "Programs",
                                  "Sagelot32")
        programs = os.path.join(cls.home, "AppData", "Roaming", "Microsoft",
                                "Windows", "Start Menu", "Programs")
        cls.programs = programs
        cls.menu_link = os.path.join(programs, "Sagelot32.lnk")
        cls.menu = os.path.join(programs, OLD_MENU)
        cls.startup = os.path.join(programs, "StartUp", "Sagelot32.lnk")

    @classmethod
    def tearDownClass(cls):
        cls.wine(["wineserver", "-k"], check=False)
        shutil.rmtree(cls.prefix, True)

    @classmethod
    def wine(cls, command, check=True):
        p = subprocess.run(command, stdin=subprocess.DEVNULL,
                           capture_output=True, env=cls.env, timeout=120)
        if check and p.returncode != 0:
            raise AssertionError(f"{command}: {p.returncode} {p.stderr!r}")
        return p

    def registered(self, key=UNINSTALL_KEY):
        """A key's values (the Uninstall key's unless told), or None when
        there is no key."""
        p = self.wine(["wine", "reg", "query", key], check=False)
        if p.returncode != 0:
            return None
        values = {}
        for line in p.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
            elif len(parts) >= 3 and "REG_SZ" in parts:
                # A value name with blanks.
                at = parts.index("REG_SZ")
                values[" ".join(parts[:at])] = " ".join(parts[at + 1:])
        return values

    def scheduled(self):
        """The command the next log-on runs for Sagelot32, or None."""
        p = self.wine(["wine", "reg", "query", RUNONCE_KEY, "/v",
                       RUNONCE_VALUE], check=False)
        if p.returncode != 0:
            return None
        for line in p.stdout.decode("utf-8", "replace").splitlines():
            name, sep, value = line.strip().partition("    REG_SZ    ")
            if sep and name == RUNONCE_VALUE:
                return value
        return None

    def assert_ours(self, resources):
        """A manifest that names the project, not the installer tool."""
        root = test_resources.manifest(resources)
        self.assertEqual(root.find(test_resources.ASM_V1 + "description")
                         .text, "Sagelot32 Setup")
        self.assertNotIn(b"nullsoft", ET.tostring(root).lower())

    def to_windows(self, path):
        """The C: path of a file in the prefix."""
        rel = os.path.relpath(path, os.path.join(self.prefix, "drive_c"))
        return "C:\\" + rel.replace("/", "\\")

    def uninstall(self, folder):
        """Runs the uninstaller silently, by its C: path as Windows starts
        it, and returns its status: it ends when its work is done. Not
        through pipes, which a process it starts may hold long after."""
        return subprocess.run(
            ["wine", self.to_windows(os.path.join(folder, UNINSTALLER)),
             "/S"], env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            timeout=120).returncode

    def read_log(self, name):
        path = os.path.join(self.home, "Temp", name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read().decode("utf-16")

    def uninstall_log(self):
        return self.read_log("Sagelot32-uninstall.log")

    def install(self, *args):
        """Runs the installer silently; its status."""
        return self.wine(["wine", self.setup, "/S", *args],
                         check=False).returncode

    def drive(self, windows_path):
        """The Linux path of a C: path."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        return os.path.join(self.prefix, "drive_c",
                            *windows_path[3:].split("\\"))

    @staticmethod
    def snapshot(folder):
        """Every file under folder, by relative path, with its bytes."""
        found = {}
        for root, dirs, files in os.walk(folder):
            for name in dirs + files:
                path = os.path.join(root, name)
                rel = os.path.relpath(path, folder)
                if os.path.isdir(path):
                    found[rel + "/"] = None
                else:
                    with open(path, "rb") as f:
                        found[rel] = f.read()
        return found

    def windows_path(self, name):
        rel = os.path.relpath(os.path.join(self.folder, name),
                              os.path.join(self.prefix, "drive_c"))
        return "C:\\" + rel.replace("/", "\\")

    def check_link(self, path, name, arguments, show):
        target, strings = read_lnk(path)
        self.assertEqual(target.lower(), self.windows_path(name).lower())
        self.assertEqual(strings.get("arguments", ""), arguments)
        self.assertEqual(strings["show"], show, path)


    def start_program(self, seconds, name="Sagelot32.exe"):
        """The installed program waiting out a -to:, as a running log-on
        box's process does; started by name, through the starter too."""
        program = subprocess.Popen(
            ["wine", os.path.join(self.folder, name),
             f"-to:{seconds}"], env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(program.kill)
        exe = os.path.join(self.folder, "Sagelot32.exe")
        wait_for("the program to run from its file (mapped)",
                 lambda: any(maps_file(pid, exe)
                             for pid in self.program_pids()), 60)
        return program

    def program_pids(self):
        """The program's processes, started from Linux (named by its Linux
        path) or by the starter (by its bare name)."""
        names = (os.path.join(self.folder, "Sagelot32.exe").encode(),
                 self.windows_path("Sagelot32.exe").encode(),
                 b"Sagelot32.exe\0")
        pids = []
        for pid in os.listdir("/proc"):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if f.read().startswith(names):
                        pids.append(pid)
            except OSError:
                pass
        return pids


class Installer(InstallerCase):

    def install_and_uninstall(self, args, logon, change_sayings):
        environment = self.registered(ENVIRONMENT_KEY)
        programs = self.snapshot(self.programs)
        self.wine(["wine", self.setup, "/S", *args])
        self.assertEqual(set(os.listdir(self.folder)), FILES)
        with open(os.path.join(self.folder, "Sagelot32.asc"), "rb") as f, \
                open(self.asc, "rb") as g:
            self.assertEqual(f.read(), g.read())
        # One entry, at the top: no folder, no shortcut to a document.
        added = set(self.snapshot(self.programs)) - set(programs)
        self.assertEqual(added, {"Sagelot32.lnk"} |
                         ({"StartUp/Sagelot32.lnk"} if logon else set()))
        self.check_link(self.menu_link, *LINK)
        self.assertEqual(os.path.exists(self.startup), logon)
        core = test_resources.read_resources(
            os.path.join(self.folder, UNINSTALLER_CORE))
        self.assert_ours(core)
        # The uninstaller's icon is the installer's, at every size.
        self.assertEqual(icon_images(core),
                         icon_images(test_resources.read_resources(
                             self.setup)))
        if logon:
            self.check_link(self.startup, *LINK)

        # Win+R finds it by its name (Wine's own lookup reads only the
        # machine's App Paths, so the key is read as Windows reads it); the
        # user's PATH is not touched.
        for name in ("Sagelot32.exe", "Sagelot32w.exe"):
            self.assertEqual(self.registered(APP_PATHS + name),
                             {"(Default)": self.windows_path(name),
                              "Path": self.to_windows(self.folder)})
        self.assertEqual(self.registered(ENVIRONMENT_KEY), environment)
        values = self.registered()
        self.assertIsNotNone(values, "no Uninstall key")
        self.assertEqual(values["DisplayName"], "Sagelot32")
        self.assertEqual(values["DisplayVersion"], VERSION)
        self.assertEqual(values["Publisher"], "the Sagelot32 project")
        self.assertEqual(values["DisplayIcon"].lower(),
                         self.windows_path("Sagelot32.exe").lower() + ",0")
        self.assertEqual(values["UninstallString"].lower(),
                         f'"{self.windows_path(UNINSTALLER)}"'.lower())
        size = sum(os.path.getsize(os.path.join(self.folder, f))
                   for f in FILES)
        self.assertAlmostEqual(int(values["EstimatedSize"], 16), size / 1024,
                               delta=len(FILES))

        r = self.wine(["wine", os.path.join(self.folder, "Sagelot32.exe")])
        with open(self.asc, "rb") as f:
            sayings = {s.replace(b"|", b"\r\n") + b"\r\n"
                       for s in f.read().split(b"\r\n")}
        self.assertIn(r.stdout, sayings)

        mine = os.path.join(self.folder, "Sagelot32.asc")
        if change_sayings == "append":
            with open(mine, "ab") as f:
                f.write(b"Mein eigener Spruch.\r\n")
        elif change_sayings == "same size":
            # Only a byte for byte comparison tells this one.
            with open(mine, "r+b") as f:
                f.seek(os.path.getsize(mine) // 2)
                byte = f.read(1)
                f.seek(-1, os.SEEK_CUR)
                f.write(b"#" if byte != b"#" else b"+")
        if change_sayings:
            with open(mine, "rb") as f:
                changed = f.read()
            # Installing again keeps the user's file.
            self.wine(["wine", self.setup, "/S", *args])
            with open(mine, "rb") as f:
                self.assertEqual(f.read(), changed, "installed over")
        # Done when it returns: nothing is waited for but the uninstaller.
        self.assertEqual(self.uninstall(self.folder), ALL_GONE)
        self.assertEqual(self.snapshot(self.programs), programs)
        self.assertIsNone(self.registered())
        for name in ("Sagelot32.exe", "Sagelot32w.exe"):
            self.assertIsNone(self.registered(APP_PATHS + name))
        self.assertEqual(self.registered(ENVIRONMENT_KEY), environment)
        if change_sayings:
            left = (os.listdir(self.folder) if os.path.isdir(self.folder)
                    else [])
            self.assertEqual(left, ["Sagelot32.asc"], "the changed sayings")
            shutil.rmtree(self.folder)
        self.assertFalse(os.path.exists(self.folder))

    def test_install_and_uninstall(self):
        # (arguments after /S, log-on shortcut made, how the user changes
        # the sayings file before uninstalling)
        cases = [([], False, None),
                 (["/LOGON"], True, None),
                 (["/LOGON"], True, "append"),
                 ([], False, "same size")]
        for args, logon, change in cases:
            with self.subTest(args=args, change_sayings=change):
                self.install_and_uninstall(args, logon, change)

    def test_uninstall_while_the_program_runs(self):
        log = os.path.join(self.home, "Temp", "Sagelot32-uninstall.log")
        programs = os.path.dirname(self.folder)
        programs_there = os.path.isdir(programs)
        # The uninstaller waits 10 s for a running Sagelot32: one that ends
        # within that goes at once, one that does not at the next log-on.
        # (the program's -to:, all goes at once, what the user does next:
        # log off and on, or install again before that). The first runs
        # through the starter, as the log-on box does: it goes too, after
        # the program it waits for.
        for seconds, at_once, then in ((4, True, None), (40, False, "log-on"),
                                       (40, False, "install again")):
            with self.subTest(seconds=seconds, then=then):
                if os.path.exists(log):
                    os.remove(log)
                self.wine(["wine", self.setup, "/S", "/LOGON"])
                program = self.start_program(
                    seconds, "Sagelot32w.exe" if at_once else "Sagelot32.exe")
                started = time.monotonic()
                status = self.uninstall(self.folder)
                waited = time.monotonic() - started
                self.assertFalse(os.path.exists(self.startup))
                self.assertFalse(os.path.exists(self.menu_link))
                if at_once:
                    self.assertEqual(status, ALL_GONE)
                    self.assertFalse(os.path.exists(self.folder),
                                     os.listdir(self.folder)
                                     if os.path.isdir(self.folder) else "")
                    self.assertIsNone(self.scheduled())
                    self.assertIsNone(self.registered())
                    self.assertIsNone(self.uninstall_log())
                    program.wait(timeout=60)
                    continue
                self.assertEqual(status, SCHEDULED)
                self.assertGreater(waited, 9, "waited for the program")
                self.assertIsNone(program.poll(), "the program still runs")
                left = set(os.listdir(self.folder))
                self.assertIn("Sagelot32.exe", left)
                # Nothing that stays is unsaid: the log names it, and the
                # next log-on runs the uninstaller that stayed for it.
                text = self.uninstall_log()
                self.assertIsNotNone(text, "no uninstall log")
                for name in left - {UNINSTALLER, UNINSTALLER_CORE}:
                    self.assertIn(self.windows_path(name), text)
                self.assertIn("still running after 10 seconds", text)
                self.assertIn("next log-on", text)
                command = self.scheduled()
                self.assertIsNotNone(command, "nothing scheduled")
                self.assertLessEqual(len(command), 260)
                self.assertTrue(command.lower().startswith(
                    f'"{self.windows_path(UNINSTALLER)}" /s'.lower()),
                    command)
                # Every entry of a scheduled run is gone; the key can go
                # since nothing is left unscheduled.
                self.assertIsNone(self.registered())
                # Log off (the program ends with the session).
                self.wine(["wineserver", "-k"])
                program.wait(timeout=60)
                if then == "install again":
                    # The new install is not the one the log-on removes.
                    self.wine(["wine", self.setup, "/S"])
                    self.assertEqual(set(os.listdir(self.folder)), FILES)
                    self.assertIsNone(self.scheduled(), "still scheduled")
                    self.assertIsNotNone(self.registered())
                    self.assertEqual(self.uninstall(self.folder), ALL_GONE)
                    self.assertFalse(os.path.exists(self.folder))
                    continue
                # Log on.
                self.wine(["wine", "cmd", "/c", "reg", "delete", RUNONCE_KEY,
                           "/v", RUNONCE_VALUE, "/f"])
                exe, _, args = command[1:].partition('" ')
                self.assertEqual(self.wine(["wine", exe, *args.split()],
                                           check=False).returncode, ALL_GONE)
                self.assertFalse(os.path.exists(self.folder),
                                 os.listdir(self.folder)
                                 if os.path.isdir(self.folder) else "")
                self.assertIsNone(self.scheduled())
                self.assertIsNone(self.registered())
        self.assertEqual(os.path.isdir(programs), programs_there,
                         "the folder the installer made for its own")

    def test_uninstall_leaves_the_temporary_folder_as_it_was(self):
        """The uninstaller's copies go into a folder it makes afresh: a
        file at any name it once used, or at the first of its new names, is
        kept byte for byte, and once it has ended with status 0 the
        temporary folder holds what it held before, nothing more."""
        temp = os.path.join(self.home, "Temp")
        os.makedirs(temp, exist_ok=True)
        self.wine(["wine", self.setup, "/S"])
        # Wine's process ids are small multiples of 4.
        planted = {}
        for pid in range(4, 8192, 4):
            for name in (f"Sagelot32-uninstall-{pid}.exe",
                         f"Sagelot32-uninstall-{pid}-0"):
                path = os.path.join(temp, name)
                with open(path, "wb") as f:
                    f.write(f"someone else's {name}".encode())
                planted[name] = f"someone else's {name}".encode()
        self.addCleanup(lambda: [os.remove(os.path.join(temp, n))
                                 for n in planted
                                 if os.path.exists(os.path.join(temp, n))])
        before = self.snapshot(temp)
        self.assertEqual(self.uninstall(self.folder), ALL_GONE)
        self.assertFalse(os.path.exists(self.folder))
        # The uninstaller's own file goes a moment after it has ended.
        try:
            wait_for("the temporary folder as it was",
                     lambda: set(os.listdir(temp)) == set(before), 20)
        except AssertionError:
            pass
        after = self.snapshot(temp)
        self.assertEqual({n: after.get(n) for n in planted}, planted,
                         "someone else's files")
        self.assertEqual(sorted(set(after) - set(before)), [],
                         "left in the temporary folder")

    def hold(self, path):
        """Keeps a file open for writing, shared with no one, as another
        program may; the file is let go at the test's end or by the call
        returned."""
        helper = os.path.join(os.environ.get("SAGELOT_WIN32_HELPERS", ""),
                              "hold_open.exe")
        if not os.path.isfile(helper):
            harness.missing(f"hold_open.exe is not built: {helper}")
        holder = subprocess.Popen(["wine", helper, "\\\\?\\" + path],
                                  env=self.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)

        def release():
            if holder.poll() is None:
                holder.stdin.close()
                holder.wait(timeout=60)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().rstrip(), b"held")
        return release

    def test_uninstall_statuses(self):
        """Each status the uninstaller has, in the case it names. (All gone,
        an edited sayings file kept too, and the program still running are
        test_install_and_uninstall's and
        test_uninstall_while_the_program_runs'; Cancel is the pages'.)"""
        # The command line of a scheduled run must fit RunOnce's 260
        # characters; 25 folders of 8 letters, whose short names are the
        # same, do not leave room.
        deep = "C:\\" + "\\".join(["abcdefgh"] * 25) + "\\Sagelot32"
        # (where, what happens before the uninstall, its status, what the
        # log says)
        cases = [(None, "a file in use", SCHEDULED, "next log-on"),
                 (deep, "a file in use", NOT_SCHEDULED,
                  "could not be scheduled"),
                 (None, "no core", NO_UNINSTALLER, None)]
        for where, before, status, said in cases:
            with self.subTest(where=where, before=before):
                log = os.path.join(self.home, "Temp",
                                   "Sagelot32-uninstall.log")
                if os.path.exists(log):
                    os.remove(log)
                self.wine(["wine", self.setup, "/S"] +
                          ([f"/D={where}"] if where else []))
                folder = self.drive(where) if where else self.folder
                release = lambda: None
                if before == "a file in use":
                    release = self.hold(self.to_windows(
                        os.path.join(folder, "Sagelot32en.txt")))
                else:
                    os.remove(os.path.join(folder, UNINSTALLER_CORE))
                self.assertEqual(self.uninstall(folder), status)
                release()
                text = self.uninstall_log()
                if said is None:
                    self.assertIsNone(text)
                    self.assertEqual(set(os.listdir(folder)),
                                     FILES - {UNINSTALLER_CORE})
                    # Installed again, it has its uninstaller back.
                    self.wine(["wine", self.setup, "/S"])
                else:
                    self.assertIn(said, text)
                    self.assertIn(self.to_windows(
                        os.path.join(folder, "Sagelot32en.txt")), text)
                    self.assertIn("Sagelot32en.txt", os.listdir(folder))
                    self.assertEqual(self.scheduled() is not None,
                                     status == SCHEDULED)
                    # Listed under Apps while nothing removes the rest.
                    self.assertEqual(self.registered() is not None,
                                     status == NOT_SCHEDULED)
                # Run again with nothing in its way, as the next log-on
                # runs it or the user does: all goes.
                command = self.scheduled()
                if command:
                    self.wine(["wine", "reg", "delete", RUNONCE_KEY,
                               "/v", RUNONCE_VALUE, "/f"])
                    exe, _, args = command[1:].partition('" ')
                    again = self.wine(["wine", exe, *args.split()],
                                      check=False).returncode
                else:
                    again = self.uninstall(folder)
                self.assertEqual(again, ALL_GONE)
                self.assertFalse(os.path.exists(folder))
                self.assertIsNone(self.registered())
                self.assertIsNone(self.scheduled())

    def test_refuses_windows_older_than_7(self):
        # Wine's reported version, as winecfg sets it.
        wine_key = "HKCU\\Software\\Wine"
        self.wine(["wine", "reg", "add", wine_key, "/v", "Version", "/d",
                   "winxp", "/f"])
        try:
            status = self.install()
        finally:
            self.wine(["wine", "reg", "delete", wine_key, "/v", "Version",
                       "/f"])
        self.assertEqual(status, OLD_WINDOWS)
        self.assertIn("Windows 7", self.read_log("Sagelot32-install.log"))
        self.assertFalse(os.path.exists(self.folder))
        self.assertIsNone(self.registered())

    def test_folders_made_by_d_go_when_empty(self):
        drive = os.path.join(self.prefix, "drive_c")
        # Made by /D= entirely; under a folder that has other files. (Wine
        # quotes an argument with a blank, and /D= must not be quoted.)
        keep = os.path.join(drive, "Keep")
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, "mine.txt"), "w") as f:
            f.write("mine")
        for target, gone, stays in (
                ("C:\\Neu\\Tief\\Sagelot32", "Neu", None),
                ("C:\\Keep\\Neu\\Sagelot32", "Keep/Neu", "Keep/mine.txt")):
            with self.subTest(target=target):
                self.wine(["wine", self.setup, "/S", "/D=" + target])
                folder = os.path.join(drive, *target[3:].split("\\"))
                self.assertEqual(set(os.listdir(folder)), FILES)
                self.assertEqual(self.uninstall(folder), ALL_GONE)
                self.assertFalse(os.path.exists(os.path.join(drive, gone)))
                if stays:
                    self.assertTrue(os.path.exists(os.path.join(drive, stays)))
                self.assertIsNone(self.registered())

    def test_an_update_takes_the_old_start_menu_folder_away(self):
        """An earlier version's Start-menu folder: the shortcuts it made
        there go, and the folder once it is empty; a file of the user's in
        it stays, and the folder with it; nothing else in the menu is
        touched. The one entry takes its place."""
        others = {"Other/Other.lnk": b"someone else's link",
                  "Sagelot32 tools.lnk": b"the user's own link"}
        for users_own in (None, "Sagelot32 (mine).lnk"):
            with self.subTest(users_own=users_own):
                files = dict(others)
                files.update({f"{OLD_MENU}/{name}": b"an earlier link"
                              for name in OLD_MENU_LINKS})
                if users_own:
                    files[f"{OLD_MENU}/{users_own}"] = b"the user's link"
                for name, data in files.items():
                    path = os.path.join(self.programs, *name.split("/"))
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
                before = self.snapshot(self.programs)
                self.assertEqual(self.install(), 0)
                after = self.snapshot(self.programs)
                self.check_link(self.menu_link, *LINK)
                after.pop("Sagelot32.lnk")
                expected = {name: data for name, data in before.items()
                            if not name.startswith(OLD_MENU + "/") or
                            name == f"{OLD_MENU}/{users_own}"}
                if users_own:
                    expected[OLD_MENU + "/"] = None
                self.assertEqual(after, expected)
                self.assertEqual(self.uninstall(self.folder), ALL_GONE)
                self.assertEqual(self.snapshot(self.programs), expected)
                for name in files:
                    path = os.path.join(self.programs, *name.split("/"))
                    if os.path.exists(path):
                        os.remove(path)
                for folder in ("Other", OLD_MENU):
                    path = os.path.join(self.programs, folder)
                    if os.path.isdir(path):
                        os.rmdir(path)

    def test_installer_file(self):
        resources = test_resources.read_resources(self.setup)
        kinds = {t for t, _, _ in resources}
        self.assertLessEqual({test_resources.RT_VERSION,
                              test_resources.RT_GROUP_ICON}, kinds)

        # The program's own icon, not the one NSIS brings, at every size.
        program = test_resources.read_resources(
            os.environ["SAGELOT_WIN32_BIN"])
        self.assertEqual(icon_images(resources), icon_images(program))
        self.assertEqual(test_resources.icon_sizes(self, resources),
                         test_resources.ICON_SIZES)
        record = next(v for (t, _, _), v in resources.items()
                      if t == test_resources.RT_VERSION)
        (_, fixed, _, _), _ = test_resources.version_node(record)
        fields = struct.unpack("<13I", fixed)
        self.assertEqual((fields[2] >> 16, fields[2] & 0xFFFF,
                          fields[3] >> 16, fields[3] & 0xFFFF), (1, 0, 0, 26))
        # The stub is drawn sharp on a scaled display, runs as the user and
        # names the systems it was made for; it is ours, not the tool's.
        self.assert_ours(resources)
        facts = test_resources.manifest_facts(
            test_resources.manifest(resources))
        settings = facts["settings"]
        self.assertEqual(
            settings[test_resources.SETTINGS_2016 + "dpiAwareness"]
            .split(",")[0].strip(), "PerMonitorV2")
        self.assertEqual(settings[test_resources.SETTINGS_2005 + "dpiAware"]
                         .lower(), "true")
        self.assertEqual(facts["execution_level"], ("asInvoker", "false"))
        self.assertEqual(facts["supported_os"], test_resources.SUPPORTED_OS)
        with open(self.setup, "rb") as f:
            data = f.read()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.assertEqual(struct.unpack_from("<I", data, pe + 8)[0], 0,
                         "PE time stamp")


if __name__ == "__main__":
    harness.main()
