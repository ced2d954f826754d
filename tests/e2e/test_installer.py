"""The Windows installer, run silently under Wine in a prefix of this test's
own: what it installs and registers, the log-on option, the program it
leaves runs, and its uninstaller takes everything away again."""

import glob
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import harness
import test_resources

VERSION = "1.0.0.26"
UNINSTALL_KEY = ("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                 "Uninstall\\Sagelot32")
FILES = {"Sagelot32.exe", "Sagelot32.asc", "Sagelot32en.txt",
         "Sagelot32de.txt", "Uninstall.exe"}
# Start-menu entries: (target's file name, arguments).
MENU = {"Sagelot32.lnk": ("Sagelot32.exe", "-mb -to:30"),
        "Sagelot32 (English).lnk": ("Sagelot32en.txt", ""),
        "Sagelot32 (Deutsch).lnk": ("Sagelot32de.txt", "")}

LNK_ID_LIST, LNK_LINK_INFO, LNK_UNICODE = 0x1, 0x2, 0x80
LNK_STRINGS = ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"),
               (0x20, "arguments"), (0x40, "icon"))


def read_lnk(path):
    """(target path, {string: value}) of a shell link file."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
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
    return target, strings


class Installer(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.name != "win32":
            raise unittest.SkipTest("the installer is the Windows one")
        build = os.environ.get("SAGELOT_WIN32_BUILD_DIR", "")
        cls.setup = os.path.join(build, f"Sagelot32-{VERSION}-setup.exe")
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
        cls.menu = os.path.join(programs, "Sagelot32")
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

    def registered(self):
        """The Uninstall key's values, or None when there is no key."""
        p = self.wine(["wine", "reg", "query", UNINSTALL_KEY], check=False)
        if p.returncode != 0:
            return None
        values = {}
        for line in p.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values

    def windows_path(self, name):
        rel = os.path.relpath(os.path.join(self.folder, name),
                              os.path.join(self.prefix, "drive_c"))
        return "C:\\" + rel.replace("/", "\\")

    def check_link(self, path, name, arguments):
        target, strings = read_lnk(path)
        self.assertEqual(target.lower(), self.windows_path(name).lower())
        self.assertEqual(strings.get("arguments", ""), arguments)

    def install_and_uninstall(self, args, logon, change_sayings):
        self.wine(["wine", self.setup, "/S", *args])
        self.assertEqual(set(os.listdir(self.folder)), FILES)
        with open(os.path.join(self.folder, "Sagelot32.asc"), "rb") as f, \
                open(self.asc, "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertEqual(set(os.listdir(self.menu)), set(MENU))
        for link, (name, arguments) in MENU.items():
            self.check_link(os.path.join(self.menu, link), name, arguments)
        self.assertEqual(os.path.exists(self.startup), logon)
        if logon:
            self.check_link(self.startup, "Sagelot32.exe", "-mb -to:30")

        values = self.registered()
        self.assertIsNotNone(values, "no Uninstall key")
        self.assertEqual(values["DisplayName"], "Sagelot32")
        self.assertEqual(values["DisplayVersion"], VERSION)
        self.assertEqual(values["Publisher"], "the Sagelot32 project")
        self.assertEqual(values["DisplayIcon"].lower(),
                         self.windows_path("Sagelot32.exe").lower() + ",0")
        self.assertEqual(values["UninstallString"].lower(),
                         f'"{self.windows_path("Uninstall.exe")}"'.lower())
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
        # The uninstaller runs from a copy of itself: wait for that too.
        self.wine(["wine", os.path.join(self.folder, "Uninstall.exe"), "/S"])
        self.wine(["wineserver", "-w"])
        self.assertFalse(os.path.exists(self.startup))
        self.assertFalse(os.path.exists(self.menu))
        self.assertIsNone(self.registered())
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

    def test_installer_file(self):
        resources = test_resources.read_resources(self.setup)
        kinds = {t for t, _, _ in resources}
        self.assertLessEqual({test_resources.RT_VERSION,
                              test_resources.RT_GROUP_ICON}, kinds)

        def images(found):
            return {v for (t, _, _), v in found.items()
                    if t == test_resources.RT_ICON}

        # The program's own icon, not the one NSIS brings.
        program = test_resources.read_resources(
            os.environ["SAGELOT_WIN32_BIN"])
        self.assertEqual(images(resources), images(program))
        record = next(v for (t, _, _), v in resources.items()
                      if t == test_resources.RT_VERSION)
        (_, fixed, _, _), _ = test_resources.version_node(record)
        fields = struct.unpack("<13I", fixed)
        self.assertEqual((fields[2] >> 16, fields[2] & 0xFFFF,
                          fields[3] >> 16, fields[3] & 0xFFFF), (1, 0, 0, 26))
        with open(self.setup, "rb") as f:
            data = f.read()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.assertEqual(struct.unpack_from("<I", data, pe + 8)[0], 0,
                         "PE time stamp")


if __name__ == "__main__":
    harness.main()
