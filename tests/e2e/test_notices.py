"""NOTICES against what the linker put into this build's programs: the
Linux build's and, beside it, the Windows build's (notices.PARTS). The
release test checks the release's own builds the same way."""

import os
import shutil
import tempfile
import unittest

import harness
import notices

SOURCE = os.environ.get("SAGELOT_SOURCE_DIR", "")


def programs_of(build, system):
    """A build's programs: {name in notices.PARTS: (program or None for one
    linked stripped, its linker map)}."""
    maps = os.path.join(build, "maps")
    if system == "win32":
        return {"Sagelot32.exe": (os.path.join(build, "bin", "Sagelot32.exe"),
                                  os.path.join(maps, "sagelot32.map")),
                "Sagelot32w.exe": (None, os.path.join(maps, "sagelot32w.map")),
                "Sagelot32-uninstall.exe":
                    (None, os.path.join(maps, "sagelot32_uninstall.map"))}
    found = {"sagelot32": (os.path.join(build, "bin", "sagelot32"),
                           os.path.join(maps, "sagelot32.map")),
             "sagelot32-box": (os.path.join(build, "bin", "sagelot32-box"),
                               os.path.join(maps, "sagelot32-box.map"))}
    static = os.path.join(build, "static", "sagelot32")
    if os.path.isfile(static):
        found["sagelot32 (static)"] = (
            static, os.path.join(maps, "sagelot32-static.map"))
    return found


def words(text):
    return text.replace("\n .\n", "\n").split()


def licence_body(text, start):
    """The words of a licence in a Debian copyright file: a machine-readable
    one's License paragraph (the text after the name, where it is given in
    full), or a free-form one's bullet from its copyright line to the next
    bullet."""
    if start.startswith("License: "):
        bodies = []
        for part in text.split("\n" + start + "\n")[1:]:
            lines = []
            for line in part.split("\n"):
                if not line.startswith(" "):
                    break
                lines.append("" if line == " ." else line)
            bodies.append(words("\n".join(lines)))
        return max(bodies, key=len, default=[])
    rest = text[text.index(start):]
    end = rest.find("\n* ", 1)
    body = rest[:end] if end > 0 else rest
    first = body.index("Copyright")
    return words(body[body.rindex("\n", 0, first) + 1:])


class Notices(unittest.TestCase):

    def setUp(self):
        if shutil.which("nm") is None:
            harness.missing("nm is not installed (binutils)")
        with open(os.path.join(SOURCE, "packaging", "NOTICES")) as f:
            self.notices = f.read()

    def test_notices_name_every_part_of_the_programs(self):
        linux = os.environ.get("SAGELOT_LINUX_BUILD_DIR", "")
        win32 = os.environ.get("SAGELOT_WIN32_BUILD_DIR", "")
        programs = programs_of(linux, "linux")
        if win32:
            programs.update(programs_of(win32, "win32"))
        # This build's compiler need not be the release's.
        said, seen = notices.problems(programs, self.notices, release=False)
        self.assertEqual(said, [])
        if win32 and "sagelot32 (static)" in programs:
            # Every row finds its part: a pattern that matches nothing any
            # more would let its part through unseen.
            self.assertEqual({p.name for p in notices.PARTS} -
                             {p.name for p in seen}, set())

    def test_licence_texts_as_their_packages_give_them(self):
        """The notices NOTICES reproduces, word for word as Debian's
        copyright files of the parts give them (line breaks aside)."""
        sources = {
            "/usr/share/doc/mingw-w64-common/copyright": ("License: Lucent",),
            "/usr/share/doc/nsis/copyright": ("License: lzma-cpl-exception",),
            "/usr/share/doc/libc6/copyright": (
                "* All code incorporated from 4.4 BSD",
                "* The DNS resolver code", "* The ISC portions"),
        }
        said = words(self.notices)
        for path, starts in sources.items():
            if not os.path.isfile(path):
                harness.missing(f"{path} is not there")
            with open(path) as f:
                text = f.read()
            for start in starts:
                with self.subTest(path=path, text=start):
                    body = licence_body(text, start)
                    self.assertGreater(len(body), 40, body)
                    self.assertIn(" ".join(body), " ".join(said))

    def test_the_compilers_runtime_by_its_version(self):
        """NOTICES names the source package of the GCC whose libstdc++ the
        linker took, by the program's .comment where it is there to read,
        else by the archive's path: the release's compiler by its version,
        another compiler's in the words for builds of other compilers,
        which a release's programs may not lean on."""
        folder = tempfile.mkdtemp(prefix="sagelot-notices-")
        self.addCleanup(shutil.rmtree, folder, True)

        def linked(gcc, comment=None):
            name = os.path.join(folder, str(len(os.listdir(folder))))
            with open(name + ".map", "w") as f:
                f.write(f"/root/usr/lib/gcc/x86_64-linux-gnu/{gcc}/"
                        "libstdc++.a(new_op.o)\n"
                        "                 x.o (operator new)\n")
            if comment is None:
                return {"sagelot32": (None, name + ".map")}
            with open(name, "wb") as f:
                f.write(b"\x7fELF\0" + comment.encode() + b"\0")
            return {"sagelot32": (name, name + ".map")}

        release = "GCC: (Debian 10.2.1-6) 10.2.1 20210110"
        other = "GCC: (Debian 12.2.0-14) 12.2.0"
        lacks = "sagelot32 carries libstdc++: NOTICES lacks "
        for programs, as_release, said in (
                (linked(10, release), True, []),
                (linked(10, release), False, []),
                (linked(12, other), False, []),
                (linked(12, other), True,
                 [lacks + "'source package gcc-12, version 12.2.0-14'"]),
                # The release's version, not only its major one.
                (linked(10, "GCC: (Debian 10.2.1-7) 10.2.1"), True,
                 [lacks + "'source package gcc-10, version 10.2.1-7'"]),
                (linked(12), True, [lacks + "'source package gcc-12'"]),
                (linked(10), True, [])):
            with self.subTest(programs=programs, release=as_release):
                self.assertEqual(notices.problems(
                    programs, self.notices, release=as_release)[0], said)
        # Without the words for other compilers, a build of one fails.
        self.assertEqual(notices.problems(
            linked(12, other), self.notices.replace(notices.ANOTHER_GCC, ""),
            release=False)[0],
            [lacks + "'source package gcc-12, version 12.2.0-14'"])

    def test_what_the_check_finds(self):
        """A notice left out, a part in a program it may not be in, and an
        archive no row knows each fail the check."""
        folder = tempfile.mkdtemp(prefix="sagelot-notices-")
        self.addCleanup(shutil.rmtree, folder, True)
        linked = os.path.join(folder, "a.map")
        with open(linked, "w") as f:
            f.write("Archive member included to satisfy reference by file "
                    "(symbol)\n\n/usr/lib/libmingwex.a(lib32_libmingwex_a-"
                    "gdtoa.o)\n                              x.o (__gdtoa)\n"
                    "/usr/lib/libfoo.a(foo.o)\n"
                    "                              x.o (foo)\n\n"
                    " .text          0x00401000      0x100 x.o\n"
                    "                0x00401000                __gdtoa\n")
        without = self.notices.replace("Lucent Technologies", "someone")
        cases = (
            ("the notice left out", "Sagelot32.exe", without,
             ["Sagelot32.exe carries libfoo.a(foo.o), which no row of "
              "notices.PARTS names: add the part and its notice",
              "Sagelot32.exe carries mingw-w64's gdtoa and mingw_pformat: "
              "NOTICES lacks 'Lucent Technologies'"]),
            ("gdtoa in a Linux program", "sagelot32", self.notices,
             ["sagelot32 carries libfoo.a(foo.o), which no row of "
              "notices.PARTS names: add the part and its notice",
              "sagelot32 carries mingw-w64's gdtoa and mingw_pformat, which "
              "NOTICES does not say it does",
              "sagelot32 carries the mingw-w64 runtime, which NOTICES does "
              "not say it does"]),
        )
        for label, name, text, wanted in cases:
            with self.subTest(label):
                said, seen = notices.problems({name: (None, linked)}, text)
                self.assertEqual(said, wanted)
                self.assertEqual({p.name for p in seen},
                                 {"mingw-w64's gdtoa and mingw_pformat",
                                  "the mingw-w64 runtime"})


if __name__ == "__main__":
    harness.main()
