"""The Windows program carries a version record and an icon. They are read
back out of the built file with a small reader of PE resources, as Explorer
would find them."""

import struct
import unittest

import harness
import pe

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
VERSION = (1, 0, 0, 26)
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


def read_resources(path):
    return pe.PeFile(path).resources()


def by_type(resources, kind):
    return {(n, lang): v for (t, n, lang), v in resources.items() if t == kind}


def align4(n):
    return (n + 3) & ~3


def version_node(data, start=0):
    """One node of a version record: (key, value bytes, is text, children)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, start)
    end = start + length
    p = start + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = align4(key_end + 2)
    size = value_length * 2 if is_text else value_length
    value = data[p:p + size]
    p = align4(p + size)
    children = []
    while p < end:
        child, p = version_node(data, p)
        children.append(child)
        p = align4(p)
    return (key, value, is_text, children), end


def text(value):
    return value.decode("utf-16-le").rstrip("\0")


class Resources(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.resources = read_resources(harness.TARGET.binary)

    def test_version_record(self):
        records = by_type(self.resources, RT_VERSION)
        self.assertEqual(len(records), 1, records.keys())
        (node, end) = version_node(next(iter(records.values())))
        key, fixed, _, children = node
        self.assertEqual(key, "VS_VERSION_INFO")
        self.assertEqual(len(fixed), 52)
        fields = struct.unpack("<13I", fixed)
        self.assertEqual(fields[0], VS_FIXEDFILEINFO_SIGNATURE)

        def split(ms, ls):
            return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

        self.assertEqual(split(fields[2], fields[3]), VERSION, "file version")
        self.assertEqual(split(fields[4], fields[5]), VERSION,
                         "product version")
        self.assertEqual(fields[9], 1, "VFT_APP")

        blocks = {c[0]: c for c in children}
        self.assertEqual(set(blocks), {"StringFileInfo", "VarFileInfo"})
        translation = blocks["VarFileInfo"][3][0]
        self.assertEqual(translation[0], "Translation")
        language, codepage = struct.unpack("<HH", translation[1])
        # Windows finds the strings through the translation's key.
        tables = {c[0]: c for c in blocks["StringFileInfo"][3]}
        table = tables["%04X%04X" % (language, codepage)]
        strings = {c[0]: text(c[1]) for c in table[3] if c[2]}
        self.assertEqual(strings["FileVersion"], "1.0.0.26")
        self.assertEqual(strings["ProductVersion"], "1.0.0.26")
        self.assertEqual(strings["ProductName"], "Sagelot32")
        self.assertEqual(strings["OriginalFilename"], "Sagelot32.exe")
        self.assertTrue(strings["FileDescription"])

    def test_icon_with_16_and_32_pixel_images(self):
        groups = by_type(self.resources, RT_GROUP_ICON)
        self.assertEqual(len(groups), 1, groups.keys())
        group = next(iter(groups.values()))
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind), (0, 1))
        icons = {name: v for (name, _), v in
                 by_type(self.resources, RT_ICON).items()}
        sizes = set()
        for i in range(count):
            w, h, _, _, _, bits, size, ident = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            with self.subTest(image=ident):
                image = icons[ident]
                self.assertEqual(len(image), size)
                header, bw, bh = struct.unpack_from("<Iii", image)
                # The bitmap's height counts the colour rows and the mask.
                self.assertEqual((header, bw, bh), (40, w or 256,
                                                    2 * (h or 256)))
                self.assertEqual(struct.unpack_from("<H", image, 14)[0], bits)
            sizes.add((w, h))
        self.assertLessEqual({(16, 16), (32, 32)}, sizes)


if __name__ == "__main__":
    harness.main()
