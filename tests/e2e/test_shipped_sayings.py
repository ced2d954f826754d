"""The sayings file the build puts beside each program: one source, UTF-8
for Linux, code page 850 for Windows, CR LF line ends, and the program
shows one of its lines."""

import os
import unittest

import harness

# The umlauts and sharp s at their code page 850 positions.
CP850 = {"ä": 0x84, "ö": 0x94, "ü": 0x81, "ß": 0xE1, "Ä": 0x8E, "Ö": 0x99,
         "Ü": 0x9A}


def shipped(target):
    with open(os.path.join(os.path.dirname(target.binary), target.asc_name),
              "rb") as f:
        return f.read()


class ShippedSayings(harness.TargetTestCase):

    def test_file_format(self):
        data = shipped(self.target)
        self.assertTrue(data.endswith(b"\r\n"))
        lines = data[:-2].split(b"\r\n")
        self.assertGreaterEqual(len(lines), 40)
        self.assertNotIn(b"\n", b"".join(lines), "only CR LF line ends")
        self.assertTrue(any(b"|" in line for line in lines))
        if self.target.windows:
            for ch, byte in CP850.items():
                self.assertIn(bytes([byte]), data, ch)
            self.assertNotIn(b"\xc3", data, "no UTF-8 left in the OEM copy")
            text = data.decode("cp850")
        else:
            text = data.decode("utf-8")
            for ch in CP850:
                self.assertIn(ch, text)
        source = os.path.join(os.environ["SAGELOT_SOURCE_DIR"], "data",
                              "sayings.txt")
        with open(source, encoding="utf-8", newline="") as f:
            self.assertEqual(text, f.read())

    def test_program_shows_one_of_them(self):
        data = shipped(self.target)
        sayings = {line.replace(b"|", b"\r\n") + b"\r\n"
                   for line in data[:-2].split(b"\r\n")}
        r = self.target.run(self.target.binary)
        self.assertEqual(r.status, 0, r)
        self.assertIn(r.out, sayings)


if __name__ == "__main__":
    harness.main()
