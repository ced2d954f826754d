"""The Windows program is a real 32-bit console program for Intel 80386
that needs no DLL beyond the system's own; it, its windowless starter and
the uninstaller that waits say they need Windows 7 (6.1), are hardened
(randomised addresses, no code from data, aware of Remote Desktop, a guard
on the stack) and have DLLs loaded by name come from System32 only, as
their first call."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import pe

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
               "gdi32.dll", "version.dll"}
# IMAGE_DLLCHARACTERISTICS_: DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE.
HARDENED = {"DYNAMIC_BASE": 0x40, "NX_COMPAT": 0x100,
            "TERMINAL_SERVER_AWARE": 0x8000}
# What GCC's stack guard says as it ends a program whose stack was overrun.
STACK_GUARD = b"stack smashing detected"


def programs():
    """The three Windows programs: {name: path}; the waiter only where the
    Windows build is named."""
    folder = os.path.dirname(harness.TARGET.binary)
    files = {"program": harness.TARGET.binary,
             "starter": os.path.join(folder, "Sagelot32w.exe")}
    build = os.environ.get("SAGELOT_WIN32_BUILD_DIR")
    if build:
        files["waiter"] = os.path.join(build, "setup-uninstaller",
                                       "Sagelot32-uninstall.exe")
    return files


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
        files = programs()
        for name, path in files.items():
            with self.subTest(name):
                exe = pe.PeFile(path)
                self.assertEqual(exe.os_version, (6, 1))
                self.assertEqual(exe.subsystem_version, (6, 1))
        self.assertEqual(pe.PeFile(files["starter"]).subsystem, 2,
                         "IMAGE_SUBSYSTEM_WINDOWS_GUI")

    def test_hardened_and_system_dlls_only(self):
        for name, path in programs().items():
            with self.subTest(name):
                exe = pe.PeFile(path)
                flags = exe.dll_characteristics
                self.assertEqual({k for k, bit in HARDENED.items()
                                  if flags & bit}, set(HARDENED), hex(flags))
                # The stack guard's library is linked in: no DLL of its own.
                self.assertIn(STACK_GUARD, exe.data)
                self.assertLessEqual(set(exe.imported_dlls()), SYSTEM_DLLS)
                # SetDefaultDllDirectories is looked up by name, where an
                # old Windows 7 lacks it, and SetDllDirectoryW is there for
                # that one.
                kernel32 = exe.imported_functions("kernel32.dll")
                self.assertIn("GetProcAddress", kernel32)
                self.assertIn("SetDllDirectoryW", kernel32)
                self.assertIn(b"SetDefaultDllDirectories\0", exe.data)

    def test_each_program_first_has_dlls_come_from_system32(self):
        """Wine's relay trace: each program calls SetDefaultDllDirectories
        with LOAD_LIBRARY_SEARCH_SYSTEM32, and it succeeds, before it loads
        any DLL itself."""
        files = programs()
        folder = tempfile.mkdtemp(prefix="sagelot-dlls-")
        self.addCleanup(shutil.rmtree, folder, True)
        # The waiter alone, without the uninstaller it starts: it fails
        # silently (/S) once it has looked for it.
        runs = {"program": [files["program"], "-?"],
                "starter": [files["starter"], "-?"]}
        if "waiter" in files:
            shutil.copy(files["waiter"], folder)
            runs["waiter"] = [os.path.join(folder,
                                           os.path.basename(files["waiter"])),
                              "/S"]
        if "starter" in runs:
            shutil.copy(files["program"], folder)
            shutil.copy(files["starter"], folder)
            runs["starter"][0] = os.path.join(folder, "Sagelot32w.exe")
        env = dict(harness.TARGET.env(), WINEDEBUG="-all,+relay")
        for name, command in runs.items():
            with self.subTest(name):
                p = subprocess.run(["wine", *command], env=env,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, timeout=120)
                lines = p.stderr.decode("latin-1").splitlines()
                calls = [i for i, line in enumerate(lines)
                         if "Call KERNEL32.SetDefaultDllDirectories(00000800)"
                         in line]
                self.assertTrue(calls, f"{name}: no such call")
                thread = lines[calls[0]].split(":", 1)[0]
                done = f"{thread}:Ret  KERNEL32.SetDefaultDllDirectories()"
                self.assertIn(done + " retval=00000001",
                              [line[:len(done) + 16]
                               for line in lines[calls[0]:]
                               if line.startswith(done)][:1], name)
                loads = [i for i, line in enumerate(lines)
                         if line.startswith(thread + ":Call KERNEL32.LoadLibrary")]
                self.assertTrue(not loads or loads[0] > calls[0],
                                lines[loads[0]] if loads else "")


if __name__ == "__main__":
    harness.main()
