"""The Windows program is a real 32-bit console program for Intel 80386
that needs no DLL beyond the system's own; it, its windowless starter and
the uninstaller that waits say they need Windows 7 (6.1)."""

import os
import unittest

import harness
import pe

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
               "gdi32.dll", "version.dll"}


class PeFormat(unittest.TestCase):

    def test_console_program_for_i386_with_system_dlls_only(self):
        exe = pe.PeFile(harness.TARGET.binary)
        machine, magic, subsystem = exe.machine, exe.magic, exe.subsystem
        dlls = exe.imported_dlls()
        self.assertEqual(machine, 0x14C, "IMAGE_FILE_MACHINE_I386")
        self.assertEqual(magic, 0x10B, "PE32")
        self.assertEqual(subsystem, 3, "IMAGE_SUBSYSTEM_WINDOWS_CUI")
        self.assertTrue(dlls)
        self.assertLessEqual(set(dlls), SYSTEM_DLLS, dlls)

    def test_windows_7_or_later(self):
        folder = os.path.dirname(harness.TARGET.binary)
        files = {"program": harness.TARGET.binary,
                 "starter": os.path.join(folder, "Sagelot32w.exe")}
        build = os.environ.get("SAGELOT_WIN32_BUILD_DIR")
        if build:
            files["waiter"] = os.path.join(build, "setup-uninstaller",
                                           "Sagelot32-uninstall.exe")
        for name, path in files.items():
            with self.subTest(name):
                exe = pe.PeFile(path)
                self.assertEqual(exe.os_version, (6, 1))
                self.assertEqual(exe.subsystem_version, (6, 1))
        self.assertEqual(pe.PeFile(files["starter"]).subsystem, 2,
                         "IMAGE_SUBSYSTEM_WINDOWS_GUI")


if __name__ == "__main__":
    harness.main()
