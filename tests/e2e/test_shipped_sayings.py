"""The sayings file the build puts beside each program: one source in UTF-8,
written with LF line ends for Linux and as Notepad saves it for Windows
(CR LF, a UTF-8 byte-order mark), and the program shows one of its lines. The source's own rules: every character in code
page 850, clean line ends, no line twice, none too long for the box."""

import os
import re
import unittest

import harness

SOURCE = os.path.join(os.environ.get("SAGELOT_SOURCE_DIR", ""), "data",
                      "sayings.txt")
MIN_SAYINGS = 400

# How much of a saying the box shows unwrapped. The Linux box is as wide as
# 5/8 of the screen, 640 px on one 1024 px wide; counting 10 px for every
# character (the box's 14 px sans-serif averages about 8 px, the Windows
# box's font less) makes 64 characters a line. A "|" breaks the line, the
# rest wraps at blanks, and no saying may need more than four lines.
CHARS_PER_LINE = 640 // 10
MAX_BOX_LINES = 4


def box_lines(saying, width=CHARS_PER_LINE):
    """The lines a saying takes in the box: each piece between bars wrapped
    at its last blank that fits, a word longer than a line split."""
    count = 0
    for rest in saying.split("|"):
        count += 1
        while len(rest) > width:
            cut = rest.rfind(" ", 0, width + 1)
            rest = (rest[width:] if cut <= 0 else rest[cut + 1:]).lstrip(" ")
            count += 1
    return count


def normalised(line):
    """A line as a reader tells it apart from others."""
    return re.sub(r"\W+", " ", line.casefold()).strip()

# The umlauts and sharp s, which the sayings need.
UMLAUTS = "äöüßÄÖÜ"
MARK = b"\xef\xbb\xbf"


def shipped(target):
    with open(os.path.join(os.path.dirname(target.binary), target.asc_name),
              "rb") as f:
        return f.read()


class ShippedSayings(harness.TargetTestCase):

    def lines(self, data):
        """The shipped file's sayings, and checks its form on the way."""
        if self.target.windows:
            self.assertTrue(data.startswith(MARK), "Notepad's UTF-8 mark")
            data = data[len(MARK):]
        else:
            self.assertNotIn(MARK, data)
            self.assertNotIn(b"\r", data, "LF line ends on Linux")
        end = b"\r\n" if self.target.windows else b"\n"
        self.assertTrue(data.endswith(end))
        lines = data[:-len(end)].split(end)
        self.assertNotIn(b"\r", b"".join(lines), "one kind of line end")
        self.assertNotIn(b"\n", b"".join(lines), "one kind of line end")
        return data, lines

    def test_file_format(self):
        data, lines = self.lines(shipped(self.target))
        self.assertGreaterEqual(len(lines), MIN_SAYINGS)
        self.assertNotIn(b"\x1a", data, "a Ctrl-Z would end the sayings")
        self.assertTrue(any(b"|" in line for line in lines))
        text = data.decode("utf-8")
        for ch in UMLAUTS:
            self.assertIn(ch, text)
        with open(SOURCE, encoding="utf-8", newline="") as f:
            self.assertEqual(text.replace("\r\n", "\n"),
                             f.read().replace("\r\n", "\n"))

    def test_program_shows_one_of_them(self):
        # Redirected, a UTF-8 saying is its bytes, without the mark.
        _, lines = self.lines(shipped(self.target))
        end = self.target.line_end
        sayings = {line.replace(b"|", end) + end for line in lines}
        r = self.target.run(self.target.binary)
        self.assertEqual(r.status, 0, r)
        self.assertIn(r.out, sayings)


class SourceRules(unittest.TestCase):
    """data/sayings.txt as a writer of sayings has to keep it."""

    @classmethod
    def setUpClass(cls):
        with open(SOURCE, "rb") as f:
            cls.data = f.read()
        cls.lines = cls.data.decode("utf-8").split("\r\n")

    def test_box_lines_rule(self):
        cases = [("", 1), ("a" * 64, 1), ("a" * 65, 2), ("a" * 129, 3),
                 ("a|b|c|d", 4), ("a|b|c|d|e", 5),
                 (" ".join(["abc"] * 16), 1), (" ".join(["abc"] * 17), 2),
                 ("x " + "a" * 64, 2), ("a" * 63 + " bc", 2)]
        for saying, lines in cases:
            with self.subTest(saying=saying):
                self.assertEqual(box_lines(saying), lines)

    def test_line_ends(self):
        self.assertTrue(self.data.endswith(b"\r\n"), "last line ends")
        body = self.lines[:-1]
        self.assertEqual(self.lines[-1], "", "nothing after the last line end")
        self.assertGreaterEqual(len(body), MIN_SAYINGS)
        for number, line in enumerate(body, 1):
            with self.subTest(line=number, text=line):
                self.assertNotEqual(line, "", "an empty line")
                self.assertIsNone(re.search(r"[\x00-\x1f\x7f]", line),
                                  "a control character: stray CR, LF or "
                                  "Ctrl-Z")
                self.assertIsNone(re.search(r"^ | $| \||\| |  ", line),
                                  "a stray blank")

    def test_code_page_850(self):
        for number, line in enumerate(self.lines, 1):
            with self.subTest(line=number, text=line):
                self.assertEqual(line.encode("cp850").decode("cp850"), line)

    def test_no_line_twice(self):
        seen = {}
        for number, line in enumerate(self.lines[:-1], 1):
            with self.subTest(line=number, text=line):
                self.assertNotIn(normalised(line), seen,
                                 f"also line {seen.get(normalised(line))}")
            seen.setdefault(normalised(line), number)

    def test_fits_the_box(self):
        for number, line in enumerate(self.lines[:-1], 1):
            with self.subTest(line=number, text=line):
                self.assertLessEqual(box_lines(line), MAX_BOX_LINES)


if __name__ == "__main__":
    harness.main()
