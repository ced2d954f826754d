"""The Windows program is a real 32-bit console program for Intel 80386
that needs no DLL beyond the system's own."""

import struct
import unittest

import harness

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
               "gdi32.dll", "version.dll"}


def read_pe(path):
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    machine, sections, _, _, _, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    import_rva = struct.unpack_from("<I", data, opt + 96 + 8)[0]
    table = []
    for i in range(sections):
        s = opt + opt_size + 40 * i
        vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data, s + 8)
        table.append((vaddr, max(vsize, rsize), raddr))

    def offset(rva):
        for vaddr, size, raddr in table:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise ValueError(hex(rva))

    dlls = []
    d = offset(import_rva)
    while True:
        name_rva = struct.unpack_from("<I", data, d + 12)[0]
        if name_rva == 0:
            break
        o = offset(name_rva)
        dlls.append(data[o:data.index(b"\0", o)].decode().lower())
        d += 20
    return machine, magic, subsystem, dlls


class PeFormat(unittest.TestCase):

    def test_console_program_for_i386_with_system_dlls_only(self):
        machine, magic, subsystem, dlls = read_pe(harness.TARGET.binary)
        self.assertEqual(machine, 0x14C, "IMAGE_FILE_MACHINE_I386")
        self.assertEqual(magic, 0x10B, "PE32")
        self.assertEqual(subsystem, 3, "IMAGE_SUBSYSTEM_WINDOWS_CUI")
        self.assertTrue(dlls)
        self.assertLessEqual(set(dlls), SYSTEM_DLLS, dlls)


if __name__ == "__main__":
    harness.main()
