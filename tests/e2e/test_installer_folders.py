"""The Windows installer and uninstaller under Wine in folders that are
not simply theirs: someone else's folder with their files, a user's own
empty folder, a re-install elsewhere, /D= folders that cannot be used, an
update while the program runs, and a temporary folder too long to start a
program from."""

import glob
import os
import shutil
import time

import harness
from test_installer import (ALL_GONE, ENVIRONMENT_KEY, FILES, FOLDER_REFUSED,
                            PROGRAM_RAN, InstallerCase, wait_for)

# A temporary folder this long leaves no room below it for the uninstaller's
# folder and copy within MAX_PATH.
LONG_TEMP = 226


class Folders(InstallerCase):
    def test_nothing_of_anyone_elses_is_touched(self):
        """Someone else's folder: their files, byte for byte, before, after
        the install and after the uninstall; the recorded size is that of
        our files alone, however many of theirs there are."""
        ours = {}
        # (folder, its files: name -> bytes)
        theirs = {"C:\\Other": {"Uninstall.exe": b"MZ their uninstaller",
                                "notes.txt": b"their notes\r\n",
                                "sub\\keep.txt": b"keep"},
                  "C:\\Many": {f"f{i:04}.dat": bytes([i % 251]) * 4096
                               for i in range(3000)}}
        for target, files in theirs.items():
            with self.subTest(target=target):
                folder = self.drive(target)
                for name, data in files.items():
                    path = os.path.join(folder, *name.split("\\"))
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
                before = self.snapshot(folder)
                started = time.monotonic()
                self.assertEqual(self.install("/D=" + target), 0)
                # 30,000 others took a minute once; 3,000 take no time.
                self.assertLess(time.monotonic() - started, 60)
                after = self.snapshot(folder)
                for name in FILES:
                    ours[name] = after.pop(name)
                self.assertEqual(after, before, "their files changed")
                size = sum(len(data) for data in ours.values())
                recorded = int(self.registered()["EstimatedSize"], 16)
                self.assertAlmostEqual(recorded, size / 1024,
                                       delta=len(FILES))
                self.assertEqual(self.uninstall(folder), ALL_GONE)
                self.assertEqual(self.snapshot(folder), before)
                self.assertIsNone(self.registered())
                shutil.rmtree(folder)

    def test_folders_made_are_recorded_at_every_install(self):
        """A re-install elsewhere takes the earlier one away, with the
        folders it made; the uninstall removes only folders the installer
        made, never the user's own empty one."""
        drive = os.path.join(self.prefix, "drive_c")
        mine = os.path.join(drive, "MyEmptyFolder")
        # (installs in turn, each a /D=; what stays of the user's)
        cases = [(["C:\\A\\B\\Sagelot32", "C:\\MyEmptyFolder\\Sagelot32"],
                  ["C:\\A"]),
                 (["C:\\A\\B\\Sagelot32", "C:\\MyEmptyFolder"], ["C:\\A"]),
                 (["C:\\MyEmptyFolder\\Sagelot32",
                   "C:\\MyEmptyFolder\\Sagelot32"], [])]
        for targets, gone in cases:
            with self.subTest(targets=targets):
                os.makedirs(mine, exist_ok=True)
                for target in targets:
                    self.assertEqual(self.install("/D=" + target), 0)
                last = self.drive(targets[-1])
                self.assertEqual(set(os.listdir(last)), FILES)
                for path in gone:
                    self.assertFalse(os.path.exists(self.drive(path)),
                                     f"{path}: the earlier install")
                self.assertEqual(
                    self.registered()["InstallLocation"].lower(),
                    targets[-1].lower())
                self.assertIsNone(self.scheduled())
                self.assertEqual(self.uninstall(last), ALL_GONE)
                self.assertIsNone(self.registered())
                self.assertTrue(os.path.isdir(mine), "the user's folder")
                self.assertEqual(os.listdir(mine), [])
                os.rmdir(mine)

    def test_a_folder_that_cannot_be_used_is_refused(self):
        """Silent: a status and a line in the install log; nothing is
        installed anywhere, the default folder neither."""
        drive = os.path.join(self.prefix, "drive_c")
        with open(os.path.join(drive, "a-file"), "w") as f:
            f.write("mine")
        # (the /D= argument, what the log line names; Wine quotes an
        # argument with a blank, as a user's script might)
        cases = [("/D=Q:\\Sagelot32", "Q:\\Sagelot32"),
                 ("/D=C:\\a-file", "C:\\a-file"),
                 ("/D=C:\\a-file\\Sagelot32", "C:\\a-file\\Sagelot32"),
                 ("/D=Programs\\Sagelot32", "Programs\\Sagelot32"),
                 ("/D=C:\\My Progs\\x", "C:\\My Progs\\x")]
        log = os.path.join(self.home, "Temp", "Sagelot32-install.log")
        for arg, named in cases:
            with self.subTest(arg=arg):
                with open(log, "wb") as f:
                    f.write(b"stale")
                self.assertEqual(self.install(arg), FOLDER_REFUSED)
                text = self.read_log("Sagelot32-install.log")
                self.assertIsNotNone(text, "no install log")
                self.assertIn(named, text)
                self.assertIn("nothing was installed", text)
                self.assertFalse(os.path.exists(self.folder))
                self.assertFalse(os.path.exists(self.menu_link))
                self.assertFalse(os.path.exists(self.menu))
                self.assertIsNone(self.registered())
        with open(os.path.join(drive, "a-file")) as f:
            self.assertEqual(f.read(), "mine")

    def test_no_silent_update_while_the_program_runs(self):
        """The old program and everything else stay as they were, with a
        status and a log line; once it has ended, the update goes in."""
        self.assertEqual(self.install(), 0)
        exe = os.path.join(self.folder, "Sagelot32.exe")
        text = os.path.join(self.folder, "Sagelot32en.txt")
        # An older version's files, told from the new ones by a byte.
        for path in (exe, text):
            with open(path, "ab") as f:
                f.write(b"\0")
        before = self.snapshot(self.folder)
        program = self.start_program(40)
        started = time.monotonic()
        self.assertEqual(self.install(), PROGRAM_RAN)
        self.assertGreater(time.monotonic() - started, 9,
                           "waited for the program")
        self.assertEqual(self.snapshot(self.folder), before)
        log = self.read_log("Sagelot32-install.log")
        self.assertIsNotNone(log, "no install log")
        self.assertIn("still running after 10 seconds", log)
        self.assertIn(self.windows_path("Sagelot32.exe"), log)
        self.wine(["wineserver", "-k"])
        program.wait(timeout=60)
        self.assertEqual(self.install(), 0)
        with open(exe, "rb") as f, open(self.shipped_program, "rb") as g:
            self.assertTrue(f.read() == g.read(), "the old program")
        self.assertIsNone(self.read_log("Sagelot32-install.log"))
        self.assertEqual(self.uninstall(self.folder), ALL_GONE)
        self.assertFalse(os.path.exists(self.folder))

    def test_a_temporary_folder_too_long_for_the_uninstallers_copy(self):
        """TEMP and TMP of LONG_TEMP characters, as the user's environment
        sets them: the install and the uninstall end with 0, nothing is
        left of the install folder, and the uninstaller's own folder goes
        once it has ended."""
        # Folders of up to 63 characters each.
        parts = ["C:"]
        left = LONG_TEMP - 2
        while left > 0:
            part = "t" * min(63, left - 1)
            parts.append(part)
            left -= len(part) + 1
        long_temp = "\\".join(parts)
        self.assertEqual(len(long_temp), LONG_TEMP)
        os.makedirs(self.drive(long_temp))
        self.addCleanup(shutil.rmtree, self.drive("C:\\" + parts[1]), True)
        environment = self.registered(ENVIRONMENT_KEY)
        for name in ("TEMP", "TMP"):
            self.wine(["wine", "reg", "add", ENVIRONMENT_KEY, "/v", name,
                       "/t", "REG_SZ", "/d", long_temp, "/f"])
            if name in environment:
                self.addCleanup(self.wine, [
                    "wine", "reg", "add", ENVIRONMENT_KEY, "/v", name, "/t",
                    "REG_EXPAND_SZ", "/d", environment[name], "/f"])
        said = self.wine(["wine", "cmd", "/c", "echo", "%TEMP%", "%TMP%"])
        self.assertEqual(said.stdout.decode().strip(),
                         f"{long_temp} {long_temp}")
        self.assertEqual(self.install(), 0)
        self.assertEqual(set(os.listdir(self.folder)), FILES)
        self.assertEqual(self.uninstall(self.folder), ALL_GONE)
        self.assertFalse(os.path.exists(self.folder),
                         os.listdir(self.folder)
                         if os.path.isdir(self.folder) else "")
        self.assertIsNone(self.registered())
        local = os.path.join(self.home, "AppData", "Local")
        wait_for("the uninstaller's folder to go", lambda: not any(
            glob.glob(os.path.join(where, "Sagelot32-uninstall-*"))
            for where in (local, self.drive(long_temp))), timeout=90)


if __name__ == "__main__":
    harness.main()
