"""The help page, compared byte for byte with help.golden, for the Linux
program and the Windows program under Wine; the Linux tarball's program,
linked statically, ends it with the C library's licence line."""

import os
import shutil

import harness

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "help.golden")

# Argument lists whose last mode-setting argument asks for help, or that
# set no mode at all.
HELP_ARGS = [["-?"], ["-h"], ["/h"], ["foo"], ["-MB"], ["-to:"],
             ["-mb", "-to:"], ["-to:5", "-?"], ["-mb", "C:/home"]]

# The one line the statically linked program adds: the GNU C Library it
# carries, its licence and where NOTICES lies in the tarball.
LIBC_LINE = (b"+ Includes the GNU C Library (GNU LGPL 2.1+): see "
             b"share/doc/sagelot32/NOTICES\n")

# Lists that look like help but are not: a later timeout, or "-mb" in the
# same argument as the "?".
NOT_HELP_ARGS = [["-?", "-to:5"], ["-mb?"]]


def golden():
    with open(GOLDEN, "rb") as f:
        return f.read()


class HelpPage(harness.TargetTestCase):

    def test_golden_file_is_intact(self):
        # A checkout that rewrote line ends or tabs would make every other
        # comparison meaningless.
        page = golden()
        lines = page.split(b"\r\n")
        self.assertEqual(len(lines), 36)
        self.assertEqual(lines[-1], b"")
        self.assertNotIn(b"\n", page.replace(b"\r\n", b""))
        self.assertNotIn(b"\r", page.replace(b"\r\n", b""))
        self.assertEqual(page.count(b"\t"), 6)
        self.assertIn(b"in the program's directory.", page)

    def test_help_page_without_a_sayings_file(self):
        # 35 lines, ended in CR LF on Windows and in LF on Linux.
        page = self.target.native(golden())
        prog = self.program(None)
        for args in HELP_ARGS:
            with self.subTest(args=args):
                r = self.target.run(prog, args)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(r.out, page, r)
                self.assertEqual(r.err, b"", r)

    def test_help_page_beside_a_sayings_file(self):
        prog = self.program(b"not shown\r\n")
        r = self.target.run(prog, ["-?"])
        self.assertEqual((r.status, r.out), (0, self.target.native(golden())), r)

    def test_lists_that_are_not_help_look_for_the_sayings_file(self):
        prog = self.program(None)
        for args in NOT_HELP_ARGS:
            with self.subTest(args=args):
                r = self.target.run(prog, args)
                self.assertEqual(r.status, 1, r)
                self.assertIn(self.target.asc_name.encode(), r.out, r)
                self.assertNotIn(b"Syntax", r.out, r)

    def test_a_later_timeout_turns_help_into_a_saying(self):
        prog = self.program(b"no help|today\r\n")
        r = self.target.run(prog, ["-?", "-to:5"])
        self.assertEqual((r.status, r.out),
                         (0, self.target.native(b"no help\r\ntoday\r\n")), r)
        self.assertGreaterEqual(r.seconds, 5.0, r)

    def test_only_the_static_program_names_the_c_library(self):
        if self.target.name != "linux":
            self.skipTest("only the Linux build links a program statically")
        static = os.path.join(os.environ.get("SAGELOT_LINUX_BUILD_DIR", ""),
                              "static", "sagelot32")
        if not os.path.isfile(static):
            self.skipTest("this build has no static program (a sanitizer's)")
        page = self.target.native(golden())
        prog = os.path.join(self.dir, "static", "sagelot32")
        os.makedirs(os.path.dirname(prog))
        shutil.copy(static, prog)
        for args in (["-?"], ["foo"], ["-mb", "-to:"]):
            with self.subTest(args=args):
                r = self.target.run(prog, args)
                self.assertEqual((r.status, r.out, r.err),
                                 (0, page + LIBC_LINE, b""), r)
        # The programs linked against the system's C library keep the page.
        r = self.target.run(self.program(None), ["-?"])
        self.assertNotIn(b"GNU C Library", r.out, r)
        # A saying is a saying, with no licence line.
        with open(os.path.join(self.dir, "static", "sagelot32.asc"),
                  "wb") as f:
            f.write(b"only this\r\n")
        r = self.target.run(prog)
        self.assertEqual((r.status, r.out), (0, b"only this\n"), r)


if __name__ == "__main__":
    harness.main()
