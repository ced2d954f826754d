"""The Windows program carries a version record, an icon and an
application manifest. They are read back out of the built file with a small
reader of PE resources, as Explorer and the loader would find them."""

import os
import struct
import unittest
import xml.etree.ElementTree as ET

import harness
import pe

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# The manifest the loader applies to the process itself.
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
# Windows 7, 8, 8.1 and 10 (which 11 shares): Vista, which lacks functions
# the programs import, is not among them.
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}
VERSION = (1, 0, 0, 26)
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


# The icon's sizes in pixels, as the shell asks for them at 100 % to 200 %
# and in Explorer's views.
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def icon_sizes(test, resources):
    """The sizes of the one icon group's images, each checked against its
    entry: a bitmap whose height counts the colour rows and the mask, or a
    PNG of the entry's size (0 stands for 256)."""
    groups = by_type(resources, RT_GROUP_ICON)
    test.assertEqual(len(groups), 1, groups.keys())
    group = next(iter(groups.values()))
    reserved, kind, count = struct.unpack_from("<HHH", group)
    test.assertEqual((reserved, kind), (0, 1))
    icons = {name: v for (name, _), v in by_type(resources, RT_ICON).items()}
    sizes = []
    for i in range(count):
        w, h, _, _, _, bits, size, ident = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * i)
        w, h = w or 256, h or 256
        with test.subTest(image=ident, size=w):
            image = icons[ident]
            test.assertEqual(len(image), size)
            test.assertEqual(bits, 32)
            if w >= 256:
                test.assertEqual(image[:8], PNG_SIGNATURE, "PNG")
                test.assertEqual(image[12:16], b"IHDR")
                # Width, height, 8 bits, RGBA.
                test.assertEqual(struct.unpack_from(">IIBB", image, 16),
                                 (w, h, 8, 6))
            else:
                header, bw, bh = struct.unpack_from("<Iii", image)
                test.assertEqual((header, bw, bh), (40, w, 2 * h))
                test.assertEqual(struct.unpack_from("<H", image, 14)[0],
                                 bits)
        sizes.append(w)
    return sorted(sizes)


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


def manifest(resources):
    """The process's manifest as an XML tree, or None."""
    found = {n: v for (n, _), v in by_type(resources, RT_MANIFEST).items()}
    raw = found.get(CREATEPROCESS_MANIFEST_RESOURCE_ID)
    return None if raw is None else ET.fromstring(raw)


def manifest_facts(root):
    """What a manifest tells Windows, in a form a test can compare."""
    facts = {"dependencies": set(), "execution_level": None,
             "supported_os": set(), "settings": {}, "active_code_page": None}
    for identity in root.iter(ASM_V1 + "assemblyIdentity"):
        if identity in root.findall(ASM_V1 + "assemblyIdentity"):
            continue  # the program's own
        facts["dependencies"].add(
            (identity.get("name"), identity.get("version"),
             identity.get("publicKeyToken"), identity.get("type")))
    for level in root.iter(ASM_V3 + "requestedExecutionLevel"):
        facts["execution_level"] = (level.get("level"), level.get("uiAccess"))
    for system in root.iter(COMPAT + "supportedOS"):
        facts["supported_os"].add(system.get("Id").lower())
    for settings in root.iter(ASM_V3 + "windowsSettings"):
        for setting in settings:
            facts["settings"][setting.tag] = (setting.text or "").strip()
    for page in root.iter():
        if page.tag.endswith("}activeCodePage"):
            facts["active_code_page"] = page.text
    return facts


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

    def test_icon_at_every_size(self):
        """One icon with an image for each size Windows draws: bitmaps with
        alpha up to 64 px, the 256 px one PNG-compressed."""
        self.assertEqual(icon_sizes(self, self.resources), ICON_SIZES)
        # The windowless starter looks as the program does.
        starter = read_resources(os.path.join(
            os.path.dirname(harness.TARGET.binary), "Sagelot32w.exe"))
        self.assertEqual(by_type(starter, RT_ICON),
                         by_type(self.resources, RT_ICON))

    def test_manifest(self):
        manifests = by_type(self.resources, RT_MANIFEST)
        self.assertEqual([n for n, _ in manifests],
                         [CREATEPROCESS_MANIFEST_RESOURCE_ID])
        root = manifest(self.resources)
        self.assertEqual(root.tag, ASM_V1 + "assembly")
        self.assertEqual(root.get("manifestVersion"), "1.0")
        own = root.find(ASM_V1 + "assemblyIdentity")
        self.assertEqual((own.get("name"), own.get("version"),
                          own.get("processorArchitecture")),
                         ("Sagelot32", "1.0.0.26", "x86"))
        facts = manifest_facts(root)
        # The current look for the box's button.
        self.assertEqual(facts["dependencies"],
                         {("Microsoft.Windows.Common-Controls", "6.0.0.0",
                           "6595b64144ccf1df", "win32")})
        self.assertEqual(facts["execution_level"], ("asInvoker", "false"))
        self.assertEqual(facts["supported_os"], SUPPORTED_OS)
        # Per-monitor v2 where Windows knows it, the older per-monitor
        # flag before Windows 10 version 1607.
        settings = facts["settings"]
        self.assertEqual(
            settings[SETTINGS_2016 + "dpiAwareness"].split(",")[0].strip(),
            "PerMonitorV2")
        self.assertEqual(settings[SETTINGS_2005 + "dpiAware"].lower(),
                         "true/pm")
        # The box's text keeps the system's code pages.
        self.assertIsNone(facts["active_code_page"])


if __name__ == "__main__":
    harness.main()
