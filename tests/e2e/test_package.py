"""The program as it ships: `cmake --install` and the CPack release packages
of one build (the Linux program, or the Windows program run under Wine),
each put into a fresh folder and run from there. On Linux that is the
tar.gz, the Debian package, unpacked with dpkg into a throwaway root, and
the RPM, installed with rpm into one; the arm64 build's packages are run
under qemu-user."""

import fnmatch
import gzip
import io
import os
import platform
import re
import shutil
import struct
import subprocess
import tarfile
import time
import zipfile

import harness
import pe
import test_box
import test_help
import test_resources

VERSION = "1.0.0.26"
SOURCE = os.environ.get("SAGELOT_SOURCE_DIR", "")
# The Linux tarball's program is the statically linked one where the build
# makes it.
STATIC_PROGRAM = os.environ.get("SAGELOT_BUILD_STATIC") == "1"
# libstdc++ and libgcc linked into the Linux programs.
STATIC_RUNTIME = os.environ.get("SAGELOT_STATIC_RUNTIME") == "1"

# What each install tree holds, by path inside it: a source file the part
# is a copy of, "gz:" and a source file it is the gzip of, "version:" and
# a source file whose @PROJECT_VERSION@ is the version, or the program,
# its sayings and the link to it.
PROGRAM, SAYINGS, HELPER = "program", "sayings", "helper"
# The desktop's parts: the icon as a PNG of its size, the drawing they are
# rendered from, the metainfo.
ICON, SCALABLE, METAINFO = "icon:", "scalable", "metainfo"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
METAINFO_PATH = "share/metainfo/org.example.sagelot32.metainfo.xml"
# The Windows program's windowless starter: it runs the program beside it,
# with its own standard output where it has one.
STARTER = "starter"
LINK = "link:../lib/sagelot32/sagelot32"
WIN32_LAYOUT = {
    "Sagelot32.exe": PROGRAM,
    "Sagelot32w.exe": STARTER,
    "Sagelot32.asc": SAYINGS,
    "Sagelot32en.txt": "doc/Sagelot32en.txt",
    "Sagelot32de.txt": "doc/Sagelot32de.txt",
    "Sagelot32-LICENSE.txt": "crlf:LICENSE",
    "Sagelot32-NOTICES.txt": "crlf:packaging/NOTICES",
}
LINUX_LAYOUT = {
    "bin/sagelot32": LINK,
    "lib/sagelot32/sagelot32": PROGRAM,
    "lib/sagelot32/sagelot32-box": HELPER,
    "lib/sagelot32/sagelot32.asc": SAYINGS,
    "share/man/man1/sagelot32.1.gz": "gz:doc/sagelot32.1",
    "share/doc/sagelot32/Sagelot32en.txt": "doc/Sagelot32en.txt",
    "share/doc/sagelot32/Sagelot32de.txt": "doc/Sagelot32de.txt",
    "share/doc/sagelot32/copyright": "version:packaging/copyright",
    "share/doc/sagelot32/LICENSE": "LICENSE",
    "share/doc/sagelot32/NOTICES": "packaging/NOTICES",
    "share/doc/sagelot32/changelog.gz": "gz:packaging/changelog",
    "share/doc/sagelot32/examples/sagelot32-logon.desktop":
        "doc/sagelot32-logon.desktop",
    "share/applications/sagelot32.desktop": "packaging/sagelot32.desktop",
    METAINFO_PATH: METAINFO,
    **{f"share/icons/hicolor/{n}x{n}/apps/sagelot32.png": f"{ICON}{n}"
       for n in ICON_SIZES},
    "share/icons/hicolor/scalable/apps/sagelot32.svg": SCALABLE,
}
# The tarball's folder may lie anywhere: it brings the command that turns
# the log-on saying on for the program there.
TARBALL_LAYOUT = {**LINUX_LAYOUT,
                  "bin/sagelot32-logon": "packaging/sagelot32-logon"}
# The Debian package's sayings are a conffile in /etc, linked from beside
# the program.
CONFFILE = "/etc/sagelot32/sagelot32.asc"
DEB_LAYOUT = {**LINUX_LAYOUT, "lib/sagelot32/sagelot32.asc": "link:" + CONFFILE}
RPMLINTRC = os.path.join(SOURCE, "packaging", "sagelot32.rpmlintrc")
# ELF's e_machine, by the name rpm gives the architecture.
ELF_MACHINES = {"x86_64": 62, "aarch64": 183}
NEXT_SAYINGS = b"a saying of the next release\n"


def check_copyright(test, deb):
    """The .deb's copyright in Debian's machine-readable format: its Files:
    are patterns of the source tree, each naming files there, never the
    installed paths; every exception is written "<licence> with <name>
    exception"; Source: is the source archive of this version."""
    text = subprocess.run(
        ["dpkg-deb", "--fsys-tarfile", deb], check=True, capture_output=True,
        timeout=60).stdout
    with tarfile.open(fileobj=io.BytesIO(text)) as t:
        copyright = t.extractfile(
            "./usr/share/doc/sagelot32/copyright").read().decode()
    source_files = subprocess.run(
        ["git", "-C", SOURCE, "ls-files"], capture_output=True, text=True,
        timeout=60).stdout.split() or [
            os.path.relpath(os.path.join(r, f), SOURCE)
            for r, _, names in os.walk(SOURCE) for f in names]
    files = re.findall(r"(?m)^Files: (.*(?:\n .*)*)", copyright)
    test.assertTrue(files, copyright)
    for patterns in files:
        for pattern in patterns.split():
            with test.subTest(files=pattern):
                test.assertFalse(pattern.startswith(("usr/", "lib/", "/")),
                                 "an installed path")
                test.assertTrue(fnmatch.filter(source_files, pattern),
                                "matches no file of the source tree")
    for licence in re.findall(r"(?m)^License: (.*)$", copyright):
        for part in re.split(r" and | or ", licence):
            with test.subTest(licence=part):
                test.assertRegex(part, r"^[A-Za-z0-9.+-]+"
                                       r"( with [A-Za-z0-9.+-]+ exception)?$")
    test.assertRegex(copyright, rf"(?m)^Source: https://\S+/Sagelot32-"
                                rf"{re.escape(VERSION)}\.tar\.gz$")


def tool(variable):
    path = os.environ.get(variable, "")
    if not path or not os.path.isfile(path):
        harness.missing(f"{variable} does not name a program: {path or 'unset'}")
    return path


def cmake_version_of(cmake):
    p = subprocess.run([cmake, "--version"], capture_output=True, timeout=60)
    found = re.match(rb"cmake version (\d+)\.(\d+)", p.stdout)
    return (int(found[1]), int(found[2])) if found else (0, 0)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(folder):
    """Every file and link under folder, by relative path."""
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs
                             if os.path.islink(os.path.join(root, d))]:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def empty_folders(members):
    """The folders among members (path, is a folder) that hold nothing."""
    paths = [path.rstrip("/") for path, _ in members]
    return sorted(path.rstrip("/") for path, is_folder in members
                  if is_folder and not any(
                      other.startswith(path.rstrip("/") + "/")
                      for other in paths))


def elf_machine(path):
    data = read(path)
    if data[:4] != b"\x7fELF":
        return None
    return int.from_bytes(data[18:20], "little")


def platform_deb_arch():
    p = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                       timeout=60, check=True)
    return p.stdout.decode().strip()


def interpreter(path):
    """The loader an ELF program names (PT_INTERP), or None for a program
    linked statically."""
    data = read(path)
    assert data[:4] == b"\x7fELF" and data[4] == 2, path  # 64-bit
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from(
            "<IIQQQQ", data, phoff + i * phentsize)
        if kind == 3:  # PT_INTERP
            return data[offset:offset + size].rstrip(b"\0").decode()
    return None


# The log-on saying on and off, one command each way, as the documents give
# them: for the .deb and the RPM, and in the tarball's folder.
LOGON_ON = ("mkdir -p ~/.config/autostart && cp "
            "/usr/share/doc/sagelot32/examples/sagelot32-logon.desktop "
            "~/.config/autostart/")
# The tarball's own command writes the entry: no command in a document
# could spell every folder's name for sed and for the entry's Exec.
LOGON_ON_TARBALL = "bin/sagelot32-logon"
LOGON_OFF = "rm ~/.config/autostart/sagelot32-logon.desktop"
LOGON_OFF_TARBALL = "bin/sagelot32-logon off"
DOCUMENTS = ("README.md", "doc/Sagelot32en.txt", "doc/Sagelot32de.txt")


def png_size(path):
    """A PNG file's width and height, or None for another file."""
    data = read(path)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def check_desktop_file(test, path):
    """desktop-file-validate finds nothing; the entry starts the program, a
    box of 30 s (the menu's from the path, wherever the tarball put it; the
    log-on example the installed one), and is no hidden one."""
    if not shutil.which("desktop-file-validate"):
        harness.missing("desktop-file-validate is not installed "
                        "(desktop-file-utils)")
    p = subprocess.run(["desktop-file-validate", path], capture_output=True,
                       timeout=60)
    test.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""), path)
    lines = read(path).decode().splitlines()
    program = ("sagelot32" if os.path.basename(path) == "sagelot32.desktop"
               else "/usr/bin/sagelot32")
    test.assertIn(f"Exec={program} -mb -to:30", lines)
    test.assertIn("Icon=sagelot32", lines)
    test.assertFalse([line for line in lines
                      if line.startswith(("NoDisplay", "Hidden"))], path)
    # The box sends no startup notice: a desktop would show a busy cursor
    # until its time ran out.
    test.assertIn("StartupNotify=false", lines)
    if program == "sagelot32":
        # The German words as German ones, the English in the plain key.
        keywords = {line.split("=", 1)[0]: line.split("=", 1)[1].split(";")
                    for line in lines if line.startswith("Keywords")}
        test.assertIn("Spruch", keywords.get("Keywords[de]", []), path)
        test.assertNotIn("Spruch", keywords.get("Keywords", []), path)
        test.assertIn("saying", keywords.get("Keywords", []), path)
    else:
        # Once the package is gone the log-on entry is passed over, not
        # tried and failed at every log-on.
        test.assertIn(f"TryExec={program}", lines)


def check_metainfo(test, path):
    """appstreamcli validates it (offline), for the menu entry and the
    release."""
    if not shutil.which("appstreamcli"):
        harness.missing("appstreamcli is not installed (appstream)")
    p = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                        path], capture_output=True, timeout=60)
    test.assertEqual(p.returncode, 0, p.stdout + p.stderr)
    # What Fedora's packages run in their %check.
    if not shutil.which("appstream-util"):
        harness.missing("appstream-util is not installed (appstream-util)")
    p = subprocess.run(["appstream-util", "validate-relax", "--nonet", path],
                       capture_output=True, timeout=60)
    test.assertEqual(p.returncode, 0, p.stdout + p.stderr)
    text = read(path).decode()
    test.assertIn('<launchable type="desktop-id">sagelot32.desktop'
                  '</launchable>', text)
    test.assertRegex(text, rf'<release version="{re.escape(VERSION)}" '
                           r'date="\d{4}-\d\d-\d\d"/>')


# dpkg's own answers to a changed conffile, whatever the machine's
# /etc/dpkg/dpkg.cfg.d says (an image may set force-confold there, and
# DPKG_FORCE in the environment does the same): a force given after these
# on the command line still counts.
DPKG_DEFAULTS = ["--refuse-confold", "--refuse-confnew", "--refuse-confdef",
                 "--refuse-confmiss", "--refuse-confask"]


def dpkg_env():
    env = {k: v for k, v in os.environ.items()
           if k not in ("DPKG_FORCE", "DEBIAN_FRONTEND")}
    # dpkg's question and its messages in English.
    env["LC_ALL"] = "C.UTF-8"
    return env


def debian_changes():
    """packaging/changelog's entries: (version, maintainer, day as rpm
    writes it, the items as "- " lines)."""
    entries = []
    with open(os.path.join(SOURCE, "packaging", "changelog")) as f:
        text = f.read()
    for block in re.findall(r"(?ms)^\S+ \((\S+)\).*?\n(.*?)^ -- (.+?)  (.+?)$",
                            text):
        version, items, who, date = block
        when = time.strptime(date, "%a, %d %b %Y %H:%M:%S %z")
        lines = [re.sub(r"^  \* ", "- ", re.sub(r"^    ", "  ", line))
                 for line in items.strip("\n").splitlines()]
        entries.append((version, who, time.strftime("%a %b %d %Y", when),
                        "\n".join(lines)))
    return entries


def need_namespace(test):
    """The installed program reads its sayings through /etc: its runs get a
    mount namespace of their own (unshare, as root)."""
    if not shutil.which("unshare"):
        harness.missing("unshare is not installed")
    p = subprocess.run(["unshare", "-m", "true"], capture_output=True,
                       timeout=60)
    if p.returncode != 0:
        harness.missing(f"no mount namespace here: {p.stderr!r}")


class Package(harness.TargetTestCase):

    def setUp(self):
        super().setUp()
        side = "WIN32" if self.target.windows else "LINUX"
        self.build = os.environ.get(f"SAGELOT_{side}_BUILD_DIR", "")
        if not os.path.isfile(os.path.join(self.build, "CPackConfig.cmake")):
            harness.missing(f"no {self.target.name} build to package in "
                            f"{self.build or 'unset'}")
        self.asc = os.environ[f"SAGELOT_{side}_ASC"]
        self.layout = WIN32_LAYOUT if self.target.windows else LINUX_LAYOUT
        # The architecture as rpm names it, and as dpkg does.
        self.arch = ("aarch64" if self.target.name == "arm64"
                     else platform.machine())
        self.deb_arch = {"aarch64": "arm64", "x86_64": "amd64"}.get(
            self.arch, self.arch)

    def run_tool(self, command, **kwargs):
        if os.path.basename(command[0]).startswith("rpm"):
            # rpm, rpmbuild and rpmlint read the user's settings from the
            # home folder (~/.rpmmacros, ~/.config/rpmlint): none here.
            home = os.path.join(self.dir, "home")
            os.makedirs(home, exist_ok=True)
            kwargs["env"] = dict(kwargs.get("env", os.environ), HOME=home)
        p = subprocess.run(command, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=240, **kwargs)
        out = p.stdout.decode(errors="replace")
        self.assertEqual(p.returncode, 0, out)
        return out

    def make_package(self, generator):
        """Runs one CPack generator on the build; returns what it made."""
        cmake_version = cmake_version_of(tool("SAGELOT_CMAKE"))
        if cmake_version < (3, 19):
            # Its CPack runs no pre-build scripts, which lay out the
            # packages; the build and install need 3.18 only.
            harness.missing("the release packages need CMake 3.19 or later; "
                            f"this is {'.'.join(map(str, cmake_version))}")
        out = os.path.join(self.dir, "packages")
        self.run_tool([tool("SAGELOT_CPACK"), "-G", generator, "--config",
                       os.path.join(self.build, "CPackConfig.cmake"),
                       "-B", out])
        made = [f for f in os.listdir(out)
                if os.path.isfile(os.path.join(out, f))]
        self.assertEqual(len(made), 1, made)
        return os.path.join(out, made[0])

    def sayings(self):
        """Every output a run without arguments may give."""
        data = read(self.asc)
        end = self.target.line_end
        if self.target.windows:
            data = data[len(b"\xef\xbb\xbf"):]
        lines = data[:-len(end)].split(end)
        return {line.replace(b"|", end) + end for line in lines}

    def run_program(self, prog, args=(), etc=None):
        """Runs prog; with etc, in a mount namespace of its own with that
        folder over /etc, as where the package is installed."""
        if etc is None:
            return self.target.run(prog, args)
        script = 'mount --bind "$0" /etc && exec "$@"'
        p = subprocess.run(["unshare", "-m", "sh", "-c", script, etc,
                            *self.target.command(prog, list(args))],
                           capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=60)
        return harness.Result(p.returncode, p.stdout, p.stderr, 0)

    def check_folder(self, folder, layout=None, etc=None):
        """The folder holds the parts, as built, and the program runs,
        through its link too (with etc over /etc, see run_program)."""
        layout = layout or self.layout
        self.assertEqual(tree(folder), set(layout))
        for name, part in layout.items():
            path = os.path.join(folder, name)
            with self.subTest(part=name):
                if part == SAYINGS:
                    self.assertEqual(read(path), read(self.asc))
                elif part.startswith("link:"):
                    self.assertEqual(os.readlink(path), part[len("link:"):])
                elif part.startswith("crlf:"):
                    self.assertEqual(read(path), read(os.path.join(
                        SOURCE, part[5:])).replace(b"\n", b"\r\n"))
                elif part.startswith("gz:"):
                    self.assertEqual(gzip.decompress(read(path)),
                                     read(os.path.join(SOURCE, part[3:])))
                elif part.startswith("version:"):
                    self.assertEqual(read(path), read(os.path.join(
                        SOURCE, part[len("version:"):])).replace(
                            b"@PROJECT_VERSION@", VERSION.encode()))
                elif part == HELPER:
                    # The desktop's dialog, beside the program; it opens GTK
                    # at run time.
                    self.assertTrue(os.access(path, os.X_OK))
                    self.assertEqual(elf_machine(path),
                                     ELF_MACHINES.get(self.arch))
                    # ldd runs the host's loader, which knows no other
                    # architecture; readelf reads any.
                    p = subprocess.run(
                        ["readelf", "-d", path] if self.target.emulator
                        else ["ldd", path], capture_output=True, timeout=60)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertNotIn(b"libgtk", p.stdout)
                elif part == STARTER:
                    self.assertEqual(pe.PeFile(path).subsystem, 2, "GUI")
                elif part == PROGRAM and not self.target.windows:
                    self.assertEqual(elf_machine(path),
                                     ELF_MACHINES.get(self.arch))
                elif part.startswith(ICON):
                    self.assertEqual(png_size(path), (int(part[len(ICON):]),) * 2)
                elif part == SCALABLE:
                    self.check_scalable_icon(path, folder)
                elif part == METAINFO:
                    check_metainfo(self, path)
                elif part != PROGRAM:
                    self.assertEqual(read(path),
                                     read(os.path.join(SOURCE, part)))
                if name.endswith(".desktop"):
                    check_desktop_file(self, path)
                if name.endswith("-logon"):
                    self.assertTrue(os.access(path, os.X_OK))
        starts = [n for n, p in layout.items()
                  if p in (PROGRAM, LINK, STARTER)]
        for name in starts:
            prog = os.path.join(folder, name)
            with self.subTest(run=name):
                r = self.run_program(prog, etc=etc)
                self.assertEqual(r.status, 0, r)
                self.assertIn(r.out, self.sayings(), r)
                r = self.run_program(prog, ["-?"], etc=etc)
                page = self.target.native(test_help.golden())
                if not self.target.windows and \
                        interpreter(os.path.realpath(prog)) is None:
                    # Linked statically, it names the C library it carries.
                    page += test_help.LIBC_LINE
                self.assertEqual((r.status, r.out), (0, page), r)
        if self.target.windows:
            prog = os.path.join(folder, "Sagelot32.exe")
            kinds = {t for t, _, _ in test_resources.read_resources(prog)}
            self.assertLessEqual({test_resources.RT_VERSION,
                                  test_resources.RT_GROUP_ICON}, kinds)

    def check_scalable_icon(self, path, folder):
        """The drawing itself, which rsvg-convert renders, and from which
        the PNGs beside it were rendered."""
        self.assertEqual(read(path), read(os.path.join(
            SOURCE, "packaging", "sagelot32.svg")))
        rsvg = shutil.which("rsvg-convert")
        if rsvg is None:
            harness.missing("rsvg-convert is not installed (librsvg2-bin)")
        out = os.path.join(self.dir, "rendered.png")
        p = subprocess.run([rsvg, "-w", "48", "-h", "48", "-o", out, path],
                           capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(read(out), read(os.path.join(
            folder, "share/icons/hicolor/48x48/apps/sagelot32.png")))

    def test_release_package(self):
        if self.target.windows:
            archive = self.make_package("ZIP")
            stem = f"Sagelot32-{VERSION}-win32"
            self.assertEqual(os.path.basename(archive), stem + ".zip")
            with zipfile.ZipFile(archive) as z:
                members = z.namelist()
                z.extractall(os.path.join(self.dir, "unpacked"))
        else:
            archive = self.make_package("TGZ")
            name = os.path.basename(archive)
            self.assertTrue(name.startswith(f"Sagelot32-{VERSION}-linux-"),
                            name)
            self.assertTrue(name.endswith(".tar.gz"), name)
            stem = name[:-len(".tar.gz")]
            with tarfile.open(archive) as t:
                members = [m.name for m in t.getmembers()
                           if m.isfile() or m.issym()]
                self.assertEqual(empty_folders(
                    [(m.name, m.isdir()) for m in t.getmembers()]), [])
                # Refuse paths out of the folder where this Python knows
                # how (3.11.4 and later); the one link points inside.
                safe = ({"filter": "data"} if hasattr(tarfile, "data_filter")
                        else {})
                t.extractall(os.path.join(self.dir, "unpacked"), **safe)
        layout = self.layout if self.target.windows else TARBALL_LAYOUT
        self.assertEqual(sorted(members),
                         sorted(f"{stem}/{p}" for p in layout))
        folder = os.path.join(self.dir, "unpacked", stem)
        self.check_folder(folder, layout)
        if not self.target.windows:
            # Any C library will do for the static program; a build without
            # it (-DSAGELOT_BUILD_STATIC=OFF) ships the system's. The helper
            # opens GTK and so takes the system's.
            program = interpreter(os.path.join(folder, "lib/sagelot32/sagelot32"))
            if STATIC_PROGRAM:
                self.assertIsNone(program)
            else:
                self.assertIsNotNone(program)
            self.assertIsNotNone(
                interpreter(os.path.join(folder, "lib/sagelot32/sagelot32-box")))

    def test_tarball_logon_saying_on_and_off(self):
        """The tarball's command writes an entry that validates and starts
        the program in its folder, whatever that folder's name holds, and
        takes it away again."""
        if self.target.windows:
            self.skipTest("Linux only")
        for t in ("desktop-file-validate", "gio"):
            if not shutil.which(t):
                harness.missing(f"{t} is not installed "
                                "(desktop-file-utils, libglib2.0-bin)")
        archive = self.make_package("TGZ")
        stem = os.path.basename(archive)[:-len(".tar.gz")]
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        entry = os.path.join(home, ".config/autostart/sagelot32-logon.desktop")
        env = {**os.environ, "HOME": home}
        env.pop("XDG_CONFIG_HOME", None)
        # A program under qemu-user can be started only through the
        # emulator, not by a desktop entry.
        display = None
        if not self.target.emulator:
            test_box.need("Xvfb", "xdotool", "xprop", "evilwm")
            display = test_box.Display()
            self.addCleanup(display.stop)
        # What sed puts in place of "&", a field code, what a shell and
        # Exec's quotes expand, a name beyond ASCII, and the backslash and
        # backquote that Exec's quotes escape too.
        for name in ("Tom & Jerry", "100% sicher", "Preis $5", 'a "b"',
                     "Mein Ordner \u00dc", "x\\y `z` 50%"):
            with self.subTest(folder=name):
                unpacked = os.path.join(self.dir, "folders", name)
                with tarfile.open(archive) as t:
                    t.extractall(unpacked)
                folder = os.path.join(unpacked, stem)
                self.run_tool(["sh", "-c", LOGON_ON_TARBALL], cwd=folder,
                              env=env)
                p = subprocess.run(["desktop-file-validate", entry],
                                   capture_output=True, timeout=60)
                self.assertEqual((p.returncode, p.stdout, p.stderr),
                                 (0, b"", b""), read(entry))
                program = os.path.join(folder, "bin", "sagelot32")
                # A plain string: only its backslashes are escaped.
                try_exec = program.replace("\\", "\\\\")
                self.assertIn(f"TryExec={try_exec}",
                              read(entry).decode().splitlines())
                if display is not None:
                    self.launch(entry, program, display)
                # From anywhere: the command finds its own folder.
                self.run_tool([os.path.join(folder, "bin", "sagelot32-logon"),
                               "off"], cwd="/", env=env)
                self.assertFalse(os.path.exists(entry))

    def launch(self, entry, program, display):
        """gio launch starts the entry as a desktop does; the box comes up,
        shown by the program in that folder, and is confirmed."""
        env = self.target.own_box_env(display.env())
        # The program inherits gio's output: into a file, since a pipe
        # would stay open until the program's end.
        said = os.path.join(self.dir, "launched.txt")
        with open(said, "wb") as out:
            p = subprocess.run(["gio", "launch", entry], stdout=out,
                               stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, env=env, timeout=60)
        self.assertEqual(p.returncode, 0, read(said) + read(entry))

        def started():
            # The launched program, by the name it was started as.
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        args = f.read().split(b"\0")
                except OSError:
                    continue
                if args[:3] == [program.encode(), b"-mb", b"-to:30"]:
                    return int(pid)
            return None

        pid = harness.wait_for(started, "the program the entry starts")
        self.addCleanup(lambda: started() == pid and os.kill(pid, 9))
        box = display.wait_for_window(test_box.CAPTION)
        self.assertIsNotNone(box, f"no box came up for {program}: "
                                  f"{read(said)!r}")
        display.until_gone(lambda: display.send_wm_delete(box))
        harness.wait_for(lambda: started() is None, "the confirmed box's end")
        self.assertEqual(display.windows_gone(test_box.CAPTION), [])

    def test_documents_give_the_logon_commands(self):
        if self.target.windows:
            self.skipTest("Linux only")
        for name in DOCUMENTS:
            with self.subTest(document=name):
                text = read(os.path.join(SOURCE, name)).decode("latin-1")
                for command in (LOGON_ON, LOGON_ON_TARBALL, LOGON_OFF,
                                LOGON_OFF_TARBALL):
                    self.assertIn(command, text)

    def test_tarball_program_runs_in_an_empty_root(self):
        if self.target.windows:
            self.skipTest("Linux only")
        if not STATIC_PROGRAM:
            self.skipTest("no static program in this build "
                          "(-DSAGELOT_BUILD_STATIC=OFF)")
        chroot = shutil.which("chroot")
        if chroot is None or os.geteuid() != 0:
            harness.missing("chroot as root is not to be had here")
        archive = self.make_package("TGZ")
        stem = os.path.basename(archive)[:-len(".tar.gz")]
        with tarfile.open(archive) as t:
            program = t.extractfile(f"{stem}/lib/sagelot32/sagelot32").read()
            helper = t.extractfile(
                f"{stem}/lib/sagelot32/sagelot32-box").read()
        # Nothing but the program and its sayings: no C library, no loader,
        # no /proc.
        root = os.path.join(self.dir, "root")
        os.makedirs(root)
        for name, data, mode in (("sagelot32", program, 0o755),
                                 ("sagelot32.asc", read(self.asc), 0o644)):
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
            os.chmod(os.path.join(root, name), mode)

        # An emulated program takes its emulator (a static one) into the
        # root with it.
        start_with = []
        if self.target.emulator:
            emulator = shutil.which(self.target.emulator[0])
            shutil.copy(emulator, os.path.join(root, "emulator"))
            start_with = ["/emulator", *self.target.emulator[1:]]

        def run(args, env):
            start = time.monotonic()
            p = subprocess.run([chroot, root, *start_with, "/sagelot32", *args],
                               capture_output=True, stdin=subprocess.DEVNULL,
                               env=env, timeout=60)
            return harness.Result(p.returncode, p.stdout, p.stderr,
                                  time.monotonic() - start)

        r = run([], {})
        self.assertEqual((r.status, r.err), (0, b""), r)
        self.assertIn(r.out, self.sayings(), r)
        # Where the helper is not there, or cannot start (it needs a C
        # library; under qemu-user, without binfmt, the system cannot run an
        # arm64 program at all): one line says why, and the wait is kept.
        rows = [("missing", None, b"is missing beside the program"),
                ("no C library for it", helper, b"could not start: ")]
        for label, part, why in rows:
            with self.subTest(label):
                if part is not None:
                    path = os.path.join(root, "sagelot32-box")
                    with open(path, "wb") as f:
                        f.write(part)
                    os.chmod(path, 0o755)
                r = run(["-mb", "-to:1"], {"DISPLAY": ":99"})
                self.assertEqual((r.status, r.out), (0, b""), r)
                lines = r.err.splitlines()
                self.assertEqual(len(lines), 2, r)  # German, then English
                self.assertTrue(lines[1].startswith(
                    b"Sagelot32: no message box: the box's helper "
                    b"sagelot32-box " + why), r)
                self.assertGreater(r.seconds, 1.0, r)

    def test_cmake_install(self):
        if self.target.windows:
            prefix = os.path.join(self.dir, "installed")
            self.run_tool([tool("SAGELOT_CMAKE"), "--install", self.build,
                           "--prefix", prefix])
            self.check_folder(prefix)
            return
        # Into /usr, as a distribution's package build does (DESTDIR): what
        # the .deb holds, the sayings in /etc.
        root = os.path.join(self.dir, "root")
        self.run_tool([tool("SAGELOT_CMAKE"), "--install", self.build,
                       "--prefix", "/usr"], env=dict(os.environ, DESTDIR=root))
        self.assertEqual(sorted(os.listdir(root)), ["etc", "usr"])
        self.assertEqual(tree(os.path.join(root, "etc")),
                         {"sagelot32/sagelot32.asc"})
        self.assertEqual(read(root + CONFFILE), read(self.asc))
        need_namespace(self)
        self.check_folder(os.path.join(root, "usr"), DEB_LAYOUT,
                          etc=os.path.join(root, "etc"))
        # Any other prefix keeps its configuration folder under it.
        prefix = os.path.join(self.dir, "local")
        self.run_tool([tool("SAGELOT_CMAKE"), "--install", self.build,
                       "--prefix", prefix])
        self.assertEqual(
            os.readlink(os.path.join(prefix, "lib/sagelot32/sagelot32.asc")),
            os.path.join(prefix, "etc/sagelot32/sagelot32.asc"))
        r = self.run_program(os.path.join(prefix, "bin", "sagelot32"))
        self.assertEqual(r.status, 0, r)
        self.assertIn(r.out, self.sayings(), r)

    def test_debian_package(self):
        if self.target.windows:
            self.skipTest("Linux only")
        for t in ("dpkg-deb", "lintian", "man"):
            if not shutil.which(t):
                harness.missing(f"{t} is not installed")
        deb = self.make_package("DEB")
        self.assertEqual(os.path.basename(deb),
                         f"sagelot32_{VERSION}_{self.deb_arch}.deb")
        fields = {}
        for line in self.run_tool(["dpkg-deb", "-f", deb]).splitlines():
            if ": " in line and not line.startswith(" "):
                key, value = line.split(": ", 1)
                fields[key] = value
        self.assertEqual(fields["Package"], "sagelot32")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], self.deb_arch)
        # The X libraries are opened at run time; libstdc++ and libgcc are
        # linked in where the build says so (SAGELOT_STATIC_RUNTIME), else
        # the system's.
        if STATIC_RUNTIME:
            self.assertRegex(fields["Depends"], r"^libc6 \(>= [0-9.]+\)$")
        else:
            self.assertRegex(fields["Depends"],
                             r"^libc6 \(>= [0-9.]+\), libgcc-s1 \(>= [0-9.]+\), "
                             r"libstdc\+\+6 \(>= [0-9.]+\)$")
        # Installed-Size is what the files take, counted as dpkg does: each
        # file's KiB rounded up, 1 for each folder and link.
        listing = self.run_tool(["dpkg-deb", "-c", deb]).splitlines()
        self.assertEqual(empty_folders(
            [(line.split(None, 5)[5].split(" -> ")[0], line.startswith("d"))
             for line in listing]), [])
        self.assertEqual(int(fields["Installed-Size"]), sum(
            -(-int(line.split()[2]) // 1024) if line.startswith("-") else 1
            for line in listing if not line.rstrip().endswith(" ./")))
        # What the own X box needs; GTK, a desktop's worth of packages, only
        # suggested.
        self.assertEqual(fields["Recommends"],
                         "libx11-6, libxft2, libfribidi0")
        self.assertEqual(fields["Suggests"], "libgtk-3-0")
        # The desktops' triggers keep their caches: no maintainer script.
        control = os.path.join(self.dir, "control")
        self.run_tool(["dpkg-deb", "-e", deb, control])
        self.assertEqual(sorted(os.listdir(control)),
                         ["conffiles", "control", "md5sums"])

        self.assertEqual(self.run_tool(["dpkg-deb", "-I", deb, "conffiles"]),
                         CONFFILE + "\n")
        root = os.path.join(self.dir, "root")
        self.run_tool(["dpkg-deb", "-x", deb, root])
        self.assertEqual(sorted(os.listdir(root)), ["etc", "usr"])
        self.assertEqual(tree(os.path.join(root, "etc")),
                         {"sagelot32/sagelot32.asc"})
        self.assertEqual(read(root + CONFFILE), read(self.asc))
        # Debian's program takes the system's C library.
        self.assertIsNotNone(
            interpreter(os.path.join(root, "usr/lib/sagelot32/sagelot32")))
        need_namespace(self)
        self.check_folder(os.path.join(root, "usr"), DEB_LAYOUT,
                          etc=os.path.join(root, "etc"))

        # The page as a user reads it, with no complaint from the formatter.
        page = os.path.join(root, "usr/share/man/man1/sagelot32.1.gz")
        p = subprocess.run(["man", "-l", page], capture_output=True,
                           env={**os.environ, "MANWIDTH": "80",
                                "MAN_KEEP_FORMATTING": ""}, timeout=60)
        text = p.stdout.decode()
        self.assertEqual((p.returncode, p.stderr), (0, b""), text)
        for heading in ("NAME", "SYNOPSIS", "OPTIONS", "THE SAYINGS FILE",
                        "ENVIRONMENT", "EXIT STATUS", "FILES", "EXAMPLES",
                        "HELP", "SEE ALSO"):
            self.assertRegex(text, rf"(?m)^{heading}$")
        self.assertIn("sagelot32 - show a randomly chosen saying", text)

        check_copyright(self, deb)
        # No errors and no warnings; DEVELOPING.md says why the infos stay.
        report = self.run_tool(["lintian", "--pedantic", deb])
        tags = [line for line in report.splitlines()
                if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [], report)

    def test_debian_package_keeps_edited_sayings(self):
        if self.target.windows:
            self.skipTest("Linux only")
        for t in ("dpkg", "dpkg-deb"):
            if not shutil.which(t):
                harness.missing(f"{t} is not installed")
        need_namespace(self)
        deb = self.make_package("DEB")
        # The next release, with other sayings.
        unpacked = os.path.join(self.dir, "next")
        self.run_tool(["dpkg-deb", "-R", deb, unpacked])
        with open(unpacked + CONFFILE, "wb") as f:
            f.write(b"a saying of the next release\n")
        control = os.path.join(unpacked, "DEBIAN", "control")
        with open(control) as f:
            text = f.read().replace(f"Version: {VERSION}", "Version: 1.0.0.27")
        with open(control, "w") as f:
            f.write(text)
        subprocess.run(["chmod", "-R", "go-w", unpacked], check=True)
        upgrade = os.path.join(self.dir, "next.deb")
        self.run_tool(["dpkg-deb", "--root-owner-group", "-b", unpacked,
                       upgrade])

        # A root of its own with a dpkg database of its own.
        root = os.path.join(self.dir, "system")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for sub in ("updates", "info"):
            os.makedirs(os.path.join(admin, sub))
        open(os.path.join(admin, "status"), "w").close()

        def dpkg(*args):
            # The arm64 package goes into this root as files only.
            foreign = (["--force-architecture"]
                       if self.deb_arch != platform_deb_arch() else [])
            return subprocess.run(
                ["dpkg", "--root=" + root, "--force-depends",
                 "--force-not-root", *DPKG_DEFAULTS, *foreign, *args],
                stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                env=dpkg_env())

        def saying():
            r = self.run_program(os.path.join(root, "usr", "bin", "sagelot32"),
                                 etc=os.path.join(root, "etc"))
            self.assertEqual((r.status, r.err), (0, b""), r)
            return r.out

        p = dpkg("-i", deb)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(saying(), self.sayings())
        mine = b"my own saying\n"
        with open(root + CONFFILE, "wb") as f:
            f.write(mine)
        # Installed again: the edit stays, and is what the program shows.
        p = dpkg("-i", deb)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(read(root + CONFFILE), mine)
        self.assertEqual(saying(), mine)
        # An upgrade that brings other sayings asks first: with no one to
        # answer it stops and leaves the edit as it was.
        p = dpkg("-i", upgrade)
        self.assertNotEqual(p.returncode, 0, p.stdout)
        self.assertIn(b"conffile", p.stdout + p.stderr)
        self.assertEqual(read(root + CONFFILE), mine)
        # Told to keep the user's, it keeps it and puts the new one beside.
        p = dpkg("--force-confold", "-i", upgrade)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(read(root + CONFFILE), mine)
        self.assertEqual(read(root + CONFFILE + ".dpkg-dist"),
                         b"a saying of the next release\n")
        self.assertEqual(saying(), mine)

    def next_rpm(self, rpm):
        """The next release of rpm (made by make_package), with other
        sayings: CPack's spec and staged files, built again by rpmbuild
        under another version."""
        top = os.path.join(os.path.dirname(rpm), "_CPack_Packages",
                           f"linux-{self.arch}", "RPM")
        stem = f"Sagelot32-{VERSION}-linux-{self.arch}"
        staged = os.path.join(top, "tmpBBroot")
        shutil.copytree(os.path.join(top, stem), staged, symlinks=True)
        with open(staged + CONFFILE, "wb") as f:
            f.write(NEXT_SAYINGS)
        spec = read(os.path.join(top, "SPECS", "sagelot32.spec")).decode()
        version = re.compile(rf"(?m)^Version:\s+{re.escape(VERSION)}$")
        self.assertRegex(spec, version)
        spec_file = os.path.join(self.dir, "next.spec")
        with open(spec_file, "w") as f:
            f.write(version.sub("Version: 1.0.0.27", spec))
        self.run_tool(["rpmbuild", "-bb", "--define", f"_topdir {top}",
                       "--buildroot", f"%_topdir/{stem}", "--target",
                       self.arch, spec_file], cwd=self.dir)
        made = [os.path.join(folder, name)
                for folder, _, names in os.walk(os.path.join(top, "RPMS"))
                for name in names if "1.0.0.27" in name]
        self.assertEqual(len(made), 1, made)
        return made[0]

    def rpm_query(self, rpm, *query):
        return self.run_tool(["rpm", "-qp", *query, rpm])

    def test_rpm_package(self):
        if self.target.windows:
            self.skipTest("Linux only")
        for t in ("rpm", "rpmbuild", "rpmlint"):
            if not shutil.which(t):
                harness.missing(f"{t} is not installed")
        rpm = self.make_package("RPM")
        self.assertEqual(os.path.basename(rpm),
                         f"sagelot32-{VERSION}-1.{self.arch}.rpm")
        self.assertEqual(
            self.rpm_query(rpm, "--qf", "%{NAME} %{VERSION} %{ARCH}"),
            f"sagelot32 {VERSION} {self.arch}")
        # The libraries the programs import (the X libraries are opened at
        # run time), beside rpm's own: its features, and the package's
        # config files.
        requires = {r for r in self.rpm_query(rpm, "--requires").splitlines()
                    if not r.startswith(("rpmlib(", "config(sagelot32) "))}
        self.assertIn("libc.so.6()(64bit)", requires)
        # libc or its loader, which glibc ships; where the C++ runtime is
        # not linked in, libstdc++ and libgcc.
        libraries, versions = r"libc\.so\.6|ld-linux-[\w-]+\.so\.\d", "GLIBC"
        if not STATIC_RUNTIME:
            libraries += r"|libstdc\+\+\.so\.6|libgcc_s\.so\.1"
            versions += "|GLIBCXX|CXXABI|GCC"
        for r in requires - {"rtld(GNU_HASH)"}:
            self.assertRegex(r, rf"^({libraries})"
                                rf"(\(({versions})_[0-9.]+\)|\(\))\(64bit\)$")
        if not STATIC_RUNTIME:
            self.assertIn("libstdc++.so.6()(64bit)", requires)
        self.assertEqual(self.rpm_query(rpm, "--recommends"),
                         "libX11.so.6()(64bit)\nlibXft.so.2()(64bit)\n"
                         "libfribidi.so.0()(64bit)\n")
        self.assertEqual(self.rpm_query(rpm, "--suggests"),
                         "libgtk-3.so.0()(64bit)\n")
        # No scripts: the distributions' triggers update the caches.
        self.assertEqual(self.rpm_query(rpm, "--scripts"), "")
        # The sayings are kept once edited (c: config, n: noreplace); the
        # page and the documents are documentation.
        flags = dict(line.rsplit(" ", 1) for line in self.rpm_query(
            rpm, "--qf", "[%{FILENAMES} %{FILEFLAGS:fflags}\n]").splitlines())
        # The folders of its own, and none of the system's.
        folders = {line.split()[-1] for line in self.rpm_query(
            rpm, "-lv").splitlines() if line.startswith("d")}
        self.assertEqual(folders, {"/etc/sagelot32", "/usr/lib/sagelot32",
                                   "/usr/share/doc/sagelot32",
                                   "/usr/share/doc/sagelot32/examples"})
        self.assertEqual(empty_folders([(n, n in folders) for n in flags]), [])
        self.assertEqual(flags.pop(CONFFILE), "cn")
        licences = {"/usr/share/doc/sagelot32/" + name
                    for name in ("copyright", "LICENSE", "NOTICES")}
        for name in licences:
            self.assertEqual(flags.pop(name), "dl", name)
        self.assertEqual(set(flags),
                         ({"/usr/" + p for p in DEB_LAYOUT} | folders) -
                         licences)
        for name, flag in flags.items():
            with self.subTest(file=name):
                doc = (name.startswith(("/usr/share/doc/", "/usr/share/man/"))
                       and name not in folders)
                self.assertEqual(flag, "d" if doc else "")
        # The changelog is the Debian package's, entry for entry: its
        # date, maintainer and version, and its items.
        self.assertEqual(
            self.rpm_query(rpm, "--qf",
                           "[* %{CHANGELOGTIME:day} %{CHANGELOGNAME}\n"
                           "%{CHANGELOGTEXT}\n]"),
            "".join(f"* {day} {who} - {version}-1\n{text}\n"
                    for version, who, day, text in debian_changes()))
        # No errors; DEVELOPING.md says why the warnings stay.
        report = self.run_tool(["rpmlint", "-r", RPMLINTRC, rpm])
        self.assertRegex(report, r"\b0 errors\b")
        self.assertNotRegex(report, r"(?m): E: ")

        # Into a root of its own, run from there, edited, installed again
        # (the edit stays) and removed (the edit is kept aside).
        root = os.path.join(self.dir, "system")
        self.run_tool(["rpm", "--root", root, "--initdb"])

        def rpm_in_root(*args):
            return self.run_tool(["rpm", "--root", root, "--nodeps", *args])

        # An arm64 package goes into this root as files only.
        rpm_in_root("-i", "--ignorearch", rpm)
        self.assertEqual(sorted(os.listdir(os.path.join(root, "etc"))),
                         ["sagelot32"])
        need_namespace(self)
        self.check_folder(os.path.join(root, "usr"), DEB_LAYOUT,
                          etc=os.path.join(root, "etc"))
        mine = b"my own saying\n"
        with open(root + CONFFILE, "wb") as f:
            f.write(mine)
        rpm_in_root("-U", "--ignorearch", "--replacepkgs", rpm)
        self.assertEqual(read(root + CONFFILE), mine)
        # An upgrade that brings other sayings keeps the user's and puts
        # its own beside them.
        rpm_in_root("-U", "--ignorearch", self.next_rpm(rpm))
        self.assertEqual(self.run_tool(["rpm", "--root", root, "-q",
                                        "sagelot32"]).strip(),
                         f"sagelot32-1.0.0.27-1.{self.arch}")
        self.assertEqual(read(root + CONFFILE), mine)
        self.assertEqual(read(root + CONFFILE + ".rpmnew"), NEXT_SAYINGS)
        r = self.run_program(os.path.join(root, "usr", "bin", "sagelot32"),
                             etc=os.path.join(root, "etc"))
        self.assertEqual((r.status, r.out, r.err), (0, mine, b""), r)
        os.remove(root + CONFFILE + ".rpmnew")
        rpm_in_root("-e", "sagelot32")
        self.assertEqual(self.run_tool(["rpm", "--root", root, "-qa"]), "")
        # Only rpm's database is left, wherever this rpm keeps it.
        dbpath = self.run_tool(["rpm", "--eval", "%_dbpath"]).strip()
        left = {p for p in tree(root)
                if not os.path.join("/", p).startswith(dbpath + "/")}
        self.assertEqual(left, {"etc/sagelot32/sagelot32.asc.rpmsave"})
        self.assertEqual(read(root + CONFFILE + ".rpmsave"), mine)

    def test_shell_start_example(self):
        """The manual page's lines for ~/.bashrc show a saying in a shell
        at a terminal, and nothing in one that runs a command for ssh or
        scp (bash reads ~/.bashrc there too) or has its output in a
        pipe."""
        if self.target.windows:
            self.skipTest("Linux only")
        with open(os.path.join(SOURCE, "doc", "sagelot32.1")) as f:
            page = f.read()
        found = re.search(r"(?ms)^case \$\\- in$.*?^esac$", page)
        self.assertIsNotNone(found, "no shell example in the page")
        lines = found.group(0).replace("\\-", "-")
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".bashrc"), "w") as f:
            f.write(lines + "\n")
        prog = self.program(read(self.asc))
        env = {"HOME": home, "PATH": os.path.dirname(prog) + ":/usr/bin:/bin",
               "TERM": "dumb", "BASH_ENV": os.path.join(home, ".bashrc")}
        if self.target.emulator:
            self.skipTest("the shell runs the host's programs")
        # A command run for ssh or scp (non-interactive, ~/.bashrc read),
        # and an interactive shell whose output is a pipe.
        for args in (["bash", "-c", "true"], ["bash", "-i", "-c", "true"]):
            with self.subTest(args=args):
                p = subprocess.run(args, env=env, capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual((p.returncode, p.stdout), (0, b""), p)
        # At a terminal: a saying.
        master, slave = harness.openpty()
        p = subprocess.Popen(["bash", "-i", "-c", "true"], env=env,
                             stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        out, _ = harness.read_terminal(master)
        os.close(master)
        self.assertEqual(p.wait(timeout=60), 0)
        # bash's own word that the terminal is not its to control aside.
        shown = b"".join(line for line in out.replace(b"\r\n", b"\n")
                         .splitlines(keepends=True)
                         if not line.startswith(b"bash: "))
        self.assertTrue(shown in self.sayings(), out)

    def test_manual_page_source_is_clean(self):
        if self.target.windows:
            self.skipTest("Linux only")
        if not shutil.which("mandoc"):
            harness.missing("mandoc is not installed")
        p = subprocess.run(
            ["mandoc", "-T", "lint", "-W", "all",
             os.path.join(SOURCE, "doc", "sagelot32.1")],
            capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))


if __name__ == "__main__":
    harness.main()
