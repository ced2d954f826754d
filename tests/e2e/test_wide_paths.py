"""The Windows program under Wine in folders named in any script, as a user
somewhere in the world would have them: it finds its sayings beside itself,
shows a path in its report as the console's code page spells it ('?' only
for what that code page lacks), writes the system's texts in English and
ends every standard-error line with CR LF. Wine takes its code pages and
its language from the locale it runs in; each run here sets one."""

import os
import re
import shutil
import subprocess
import tempfile

import harness

# The locales the runs use. Wine spells non-ASCII Linux names only in a
# UTF-8 locale, so a run under plain C could not even start the program.
BASE = "C.UTF-8"
GENERATED = ["ru_RU", "el_GR", "zh_CN", "de_DE"]

CYRILLIC = "Дмитрий"
GREEK = "Εργαλεία"
CHINESE = "工具"
OUTSIDE_BMP = "𝄞 ноты"  # U+1D11E, a surrogate pair in Windows' names
DEEP = ["Пословицы 工具 𝄞"] * 22

# (label, folders under the test's own, program's name without ".exe")
CASES = [
    ("cyrillic", [CYRILLIC, "Tools"], "Sagelot32"),
    ("greek", [GREEK], "Sagelot32"),
    ("chinese", [CHINESE], "Sagelot32"),
    ("outside the BMP", [OUTSIDE_BMP], "Sagelot32"),
    ("past 260 characters", DEEP, "Sagelot32"),
    ("program named in cyrillic", ["plain"], "Пословицы"),
    ("program named in chinese and beyond the BMP", [CHINESE], "语录𝄞"),
]


def windows_length(text):
    return len(text.encode("utf-16-le")) // 2


class WidePaths(harness.TargetTestCase):

    @classmethod
    def setUpClass(cls):
        if shutil.which("localedef") is None or not os.path.isdir(
                "/usr/share/i18n/locales"):
            harness.missing("localedef and the locale sources (locales)")
        helpers = os.environ.get("SAGELOT_WIN32_HELPERS", "")
        cls.code_pages_exe = os.path.join(helpers, "code_pages.exe")
        if not os.path.isfile(cls.code_pages_exe):
            harness.missing(f"test helper not built: {cls.code_pages_exe}")
        cls.locales = tempfile.mkdtemp(prefix="sagelot-locales-")
        makers = [subprocess.Popen(
            ["localedef", "-i", name, "-f", "UTF-8",
             os.path.join(cls.locales, name + ".UTF-8")],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            for name in GENERATED]
        for name, maker in zip(GENERATED, makers):
            _, err = maker.communicate(timeout=120)
            if maker.returncode not in (0, 1):  # 1: made, with warnings
                raise AssertionError(f"localedef {name}: {err!r}")
        cls.code_page = {}
        for lang in [BASE] + [n + ".UTF-8" for n in GENERATED]:
            out = subprocess.run(["wine", cls.code_pages_exe],
                                 env=cls.env_for(None, lang),
                                 stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60).stdout
            oem, _, console = out.split()
            # Without a console there is no console code page.
            assert console == b"0", out
            cls.code_page[lang] = "cp" + oem.decode()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, True)

    @classmethod
    def env_for(cls, target, lang):
        env = dict(target.env() if target else os.environ)
        env.pop("DISPLAY", None)
        for key in list(env):
            if key.startswith("LC_") or key == "LANGUAGE":
                del env[key]
        env["LANG"] = lang
        if lang != BASE:
            env["LOCPATH"] = cls.locales
        return env

    def setUp(self):
        super().setUp()
        if not self.target.windows:
            self.skipTest("what Windows does with names")

    def install(self, folders, name, asc):
        folder = os.path.join(self.dir, *folders)
        os.makedirs(folder, exist_ok=True)
        prog = os.path.join(folder, name + ".exe")
        shutil.copy(self.target.binary, prog)
        if asc is not None:
            with open(os.path.join(folder, name + ".asc"), "wb") as f:
                f.write(asc)
        return prog

    def report(self, prog, code, codec):
        asc = os.path.splitext(prog)[0] + ".asc"
        return harness.open_report(
            self.target.shown_path(asc).encode(codec, errors="replace"), code)

    def test_code_pages_of_the_locales(self):
        # What the other tests rely on: under these locales the OEM code page
        # spells the names, so the report can show them without a '?'.
        self.assertEqual(self.code_page[BASE], "cp437")
        for lang, name in [("ru_RU.UTF-8", CYRILLIC), ("el_GR.UTF-8", GREEK),
                           ("zh_CN.UTF-8", CHINESE)]:
            name.encode(self.code_page[lang])  # raises where it cannot

    def test_saying_beside_the_program_and_the_report_without_it(self):
        self.assertGreater(
            windows_length(self.target.shown_path(os.path.join(self.dir, *DEEP))),
            260)
        for label, folders, name in CASES:
            prog = self.install(folders, name, b"found " + label.encode() + b"\r\n")
            asc = os.path.splitext(prog)[0] + ".asc"
            for lang, codec in self.code_page.items():
                with self.subTest(label, lang=lang):
                    r = self.target.run(prog, env=self.env_for(self.target, lang))
                    self.assertEqual((r.status, r.out, r.err),
                                     (0, b"found " + label.encode() + b"\r\n", b""), r)
            os.remove(asc)
            for lang, codec in self.code_page.items():
                with self.subTest(label + ", no sayings file", lang=lang):
                    r = self.target.run(prog, env=self.env_for(self.target, lang))
                    self.assertEqual((r.status, r.out, r.err),
                                     (1, self.report(prog, 2, codec), b""), r)

    def test_system_texts_in_english_with_cr_lf(self):
        prog = self.install([CYRILLIC], "Sagelot32", b"A\r\n")
        errs = {}
        for lang in self.code_page:
            with self.subTest(lang=lang), open("/dev/full", "wb") as full:
                r = subprocess.run(self.target.command(prog, []), stdout=full,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   env=self.env_for(self.target, lang), timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)
                lines = r.stderr.split(b"\r\n")
                self.assertEqual(lines[-1], b"", "ends with CR LF")
                self.assertEqual(len(lines), 3, r.stderr)
                for line in lines:
                    self.assertNotIn(b"\n", line, "no bare LF")
                self.assertRegex(lines[1], rb"^Sagelot32: could not write the "
                                           rb"output: write\(stdout\): [ -~]+$")
                errs[lang] = r.stderr
        # The same English bytes whatever the user's language.
        self.assertEqual(len(set(errs.values())), 1, errs)

    def test_console_gets_a_long_saying_whole_and_a_path_in_its_code_page(self):
        # A console (Wine's, on a terminal) that would fail one big write:
        # the saying goes out in pieces, complete and in order.
        # No blanks: the console draws a blank cell by moving its cursor on.
        saying = b"".join(b"%06d," % i for i in range(200000 // 7 + 1))[:200000]
        prog = self.install([CYRILLIC], "Sagelot32", saying + b"\r\n")
        env = self.env_for(self.target, BASE)
        env["WINEDEBUG"] = "-all,+console"
        out, trace, status = self.on_terminal(prog, env)
        self.assertEqual(status, 0)
        self.assertEqual(self.text_of(out), saying)
        writes = trace.count(b"write_console")
        self.assertGreaterEqual(writes, len(saying) // 16384 + 1,
                                "pieces of at most 16 KiB")

        # Wine's console turns what the program writes in its code page into
        # the terminal's UTF-8: the folder shows as the code page spells it.
        os.remove(os.path.splitext(prog)[0] + ".asc")
        asc = self.target.shown_path(os.path.splitext(prog)[0] + ".asc")
        for lang in [BASE, "ru_RU.UTF-8"]:
            with self.subTest(lang=lang):
                out, _, status = self.on_terminal(prog, self.env_for(self.target, lang))
                self.assertEqual(status, 1)
                codec = self.code_page[lang]
                shown = asc.encode(codec, errors="replace").decode(codec)
                # The terminal's rendering repeats, wraps and skips blanks:
                # only the path itself, which has none, is sure to show.
                self.assertIn(shown.encode(), self.text_of(out))

    def test_utf8_sayings_show_their_letters_on_the_console(self):
        # What Notepad saves (UTF-8, with or without its mark) goes to the
        # console as UTF-16: Wine's console passes it to the terminal as
        # UTF-8, the letters intact. An OEM file shows as before, through
        # the console's code page (437 here, whose umlauts are 850's).
        saying = "Grüße aus dem Süden"
        cases = [
            ("UTF-8 with its mark", b"\xef\xbb\xbf" + saying.encode() + b"\r\n"),
            ("UTF-8 without a mark", saying.encode() + b"\r\n"),
            ("OEM code page 850", saying.encode("cp850") + b"\r\n"),
        ]
        env = self.env_for(self.target, BASE)
        for label, asc in cases:
            with self.subTest(label):
                prog = self.install([label], "Sagelot32", asc)
                out, _, status = self.on_terminal(prog, env)
                self.assertEqual(status, 0)
                shown = self.text_of(out)
                self.assertIn(saying.replace(" ", "").encode(),
                              shown.replace(b" ", b""), out)
                self.assertNotIn("├".encode(), shown, "UTF-8 taken for OEM")
        # A long one goes out in pieces, each cut between two characters:
        # complete and in order. No blanks (see the long saying above).
        saying = "".join("%05dü€" % i for i in range(6000))
        prog = self.install(["long"], "Sagelot32",
                            b"\xef\xbb\xbf" + saying.encode() + b"\r\n")
        out, _, status = self.on_terminal(prog, env)
        self.assertEqual(status, 0)
        self.assertEqual(self.screen_of(out), saying)

    def test_utf16_sayings_show_their_letters_on_the_console(self):
        # Notepad's "Unicode" and "Unicode big endian", with their marks:
        # each saying drawn goes to the console as UTF-16, its letters
        # intact. A CR LF and a CR end a line; a Ctrl-Z ends the data; a
        # byte left over shows as U+FFFD. No blanks (see the long saying).
        # Nothing beyond the BMP: Wine's console draws a surrogate pair as
        # two U+FFFD, whatever the program writes.
        text = "Grüße\r\n€fünf\rΩmega"
        cases = [
            ("LE", text.encode("utf-16-le") + "\x1aunseen".encode("utf-16-le"),
             "utf-16-le", ""),
            ("BE", text.encode("utf-16-be") + b"\x41", "utf-16-be", "\ufffd"),
        ]
        env = self.env_for(self.target, BASE)
        for label, body, codec, last in cases:
            with self.subTest(label):
                prog = self.install([label], "Sagelot32",
                                    "\ufeff".encode(codec) + body)
                sayings = {"Grüße", "€fünf", "Ωmega" + last}
                seen = set()
                # Each of three in 30 runs: one missing has a chance of
                # about 10^-5.
                for _ in range(30):
                    out, _, status = self.on_terminal(prog, env)
                    self.assertEqual(status, 0)
                    shown = self.text_of(out).decode("utf-8", "replace")
                    self.assertIn(shown, sayings, out)
                    seen.add(shown)
                    if seen == sayings:
                        break
                self.assertEqual(seen, sayings)

    @staticmethod
    def screen_of(out):
        """What a terminal is left showing, its rows joined: Wine's console
        redraws a row after a carriage return (CR) where a write ended in
        it, and a later write overwrites it."""
        rows, row, col = [], [], 0
        for piece in re.split(r"(\x1b\[[0-9;?]*[A-Za-z]|\r|\n)",
                              out.decode("utf-8")):
            if piece == "\r":
                col = 0
            elif piece == "\n":
                rows.append("".join(row))
                row, col = [], 0
            elif piece == "\x1b[K":
                del row[col:]
            elif not piece.startswith("\x1b"):
                for ch in piece:
                    row[col:col + 1] = [ch]
                    col += 1
        rows.append("".join(row))
        return "".join(rows)

    @staticmethod
    def text_of(out):
        """What a terminal shows, without its escape sequences and line
        breaks (it adds its own at its edge)."""
        out = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", out)
        return out.replace(b"\r", b"").replace(b"\n", b"")

    def on_terminal(self, prog, env):
        master, slave = harness.openpty()
        with tempfile.TemporaryFile() as trace:
            p = subprocess.Popen(self.target.command(prog, []), stdin=slave,
                                 stdout=slave, stderr=trace, env=env)
            self.addCleanup(p.kill)
            os.close(slave)
            try:
                got, _ = harness.read_terminal(master, timeout=120)
            finally:
                os.close(master)
            status = p.wait(timeout=60)
            trace.seek(0)
            return got, trace.read(), status


if __name__ == "__main__":
    harness.main()
