"""A small reader of 32-bit PE files: the headers the tests check, the
imported DLLs and the resources."""

import struct

DIR_IMPORT, DIR_RESOURCE = 1, 2


class PeFile:

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
        self.machine, sections, _, _, _, opt_size, _ = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        self.opt = opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        self.dll_characteristics = struct.unpack_from("<H", data, opt + 70)[0]
        # (major, minor) of the oldest Windows the file says it runs on,
        # and of its subsystem: the loader refuses a file newer than itself.
        os_major, os_minor = struct.unpack_from("<HH", data, opt + 40)
        sub_major, sub_minor = struct.unpack_from("<HH", data, opt + 48)
        self.os_version = (os_major, os_minor)
        self.subsystem_version = (sub_major, sub_minor)
        self.sections = []
        for i in range(sections):
            s = opt + opt_size + 40 * i
            vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data,
                                                            s + 8)
            self.sections.append((vaddr, max(vsize, rsize), raddr))

    def directory(self, index):
        """(rva, size) of a data directory of a PE32 optional header."""
        assert self.magic == 0x10B, "PE32"
        return struct.unpack_from("<II", self.data, self.opt + 96 + 8 * index)

    def offset(self, rva):
        for vaddr, size, raddr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise ValueError(hex(rva))

    def imported_dlls(self):
        """The names of the DLLs the file imports, in lower case."""
        data, dlls = self.data, []
        d = self.offset(self.directory(DIR_IMPORT)[0])
        while True:
            name_rva = struct.unpack_from("<I", data, d + 12)[0]
            if name_rva == 0:
                return dlls
            o = self.offset(name_rva)
            dlls.append(data[o:data.index(b"\0", o)].decode().lower())
            d += 20

    def imported_functions(self, dll):
        """The names of the functions the file imports from dll (lower
        case), by name."""
        data, names = self.data, []
        d = self.offset(self.directory(DIR_IMPORT)[0])
        while True:
            lookup, _, _, name_rva, address = struct.unpack_from("<IIIII",
                                                                 data, d)
            if name_rva == 0:
                return names
            o = self.offset(name_rva)
            if data[o:data.index(b"\0", o)].decode().lower() == dll:
                t = self.offset(lookup or address)
                while True:
                    entry = struct.unpack_from("<I", data, t)[0]
                    if entry == 0:
                        break
                    if not entry & 0x80000000:
                        h = self.offset(entry) + 2
                        names.append(data[h:data.index(b"\0", h)].decode())
                    t += 4
            d += 20

    def resources(self):
        """{(type, name, language): bytes} for every resource; names given
        as strings come back as str."""
        data = self.data
        rsrc_rva = self.directory(DIR_RESOURCE)[0]
        if rsrc_rva == 0:
            return {}
        base = self.offset(rsrc_rva)

        def name_of(raw):
            if raw & 0x80000000:
                o = base + (raw & 0x7FFFFFFF)
                n = struct.unpack_from("<H", data, o)[0]
                return data[o + 2:o + 2 + 2 * n].decode("utf-16-le")
            return raw

        def walk(directory, path, out):
            named, ids = struct.unpack_from("<HH", data, base + directory + 12)
            for i in range(named + ids):
                raw, target = struct.unpack_from(
                    "<II", data, base + directory + 16 + 8 * i)
                key = path + (name_of(raw),)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key, out)
                else:
                    rva, size = struct.unpack_from("<II", data, base + target)
                    out[key] = data[self.offset(rva):self.offset(rva) + size]
            return out

        return walk(0, (), {})
