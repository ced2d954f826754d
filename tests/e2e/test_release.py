"""Reproducible releases: scripts/release.sh run twice, from two copies of
the source tree, in other folders, at other times and in other time zones,
gives the same packages byte for byte; and their archives list their
members sorted, with the release's time and root as owner. The Linux
programs of every package need no C library newer than glibc 2.31: the
x86-64 packages are installed into a minimal Debian 11 root (made once
with mmdebstrap and kept beside the release's roots), and run there, the
box on an Xvfb display of this machine. Those programs were compiled by
Debian 11's GCC 10 alone, with Debian's hardening, as the release's build
record (in its sums) says with the versions of what built them."""

import glob
import gzip
import hashlib
import json
import lzma
import os
import re
import shutil
import struct
import subprocess
import tarfile
import tempfile
import threading
import time
import unittest
import zipfile

import harness
import notices
import test_help
import test_notices
from test_box import Display, need
from test_package import LOGON_OFF, LOGON_ON

VERSION = "1.0.0.26"
PACKAGES = {f"Sagelot32-{VERSION}-win32.zip", f"Sagelot32-{VERSION}-setup.exe",
            f"Sagelot32-{VERSION}-linux-x86_64.tar.gz",
            f"sagelot32_{VERSION}_amd64.deb",
            f"sagelot32-{VERSION}-1.x86_64.rpm",
            f"Sagelot32-{VERSION}-linux-aarch64.tar.gz",
            f"sagelot32_{VERSION}_arm64.deb",
            f"sagelot32-{VERSION}-1.aarch64.rpm",
            f"Sagelot32-{VERSION}.tar.gz"}
SOURCE_ARCHIVE = f"Sagelot32-{VERSION}.tar.gz"
# The build record, summed with the packages.
BUILDINFO = f"Sagelot32-{VERSION}.buildinfo"
RELEASE = PACKAGES | {BUILDINFO}
# The programs as linked, before CPack strips its copies.
PROGRAMS = ("win32/bin/Sagelot32.exe", "linux/bin/sagelot32",
            "arm64/bin/sagelot32", "arm64/bin/sagelot32-box")
# Every program each build links, unstripped, with its linker map, for the
# check of NOTICES (notices.PARTS).
LINKED = {"win32": "win32", "linux": "linux", "arm64": "linux"}
# The next release, made on the WORK of a first one.
NEXT = "1.0.0.27"
# What a user keeps in OUT beside the packages: a file of their own and an
# older release's package. Neither is the release's to touch.
OTHERS = {"Sagelot32-notes-for-the-press.txt": b"embargoed until Monday\n",
          "Sagelot32-1.0.0.25-setup.exe": b"MZ an older release\n"}
# How far the README's sizes may be from the built packages' before the
# table counts as out of date: a few KiB of code moves them, a release's
# change (a new file, another C library) by far more.
README_SLACK = 0.05
# Any time will do, as long as both builds are given the same one, but the
# build's own fixed date (2026-12-22): a build that fell back to it would
# pass for one that read the release's.
EPOCH = 1798243200
# The last commit of the repository the source archive is unpacked in, as
# a packager's own may be: not the release's date.
OTHER_REPOSITORY_DATE = "2030-05-05T12:00:00+00:00"
# The oldest C library the Linux packages are for: Debian 11's.
GLIBC_CEILING = (2, 31)
# What every ELF file's .comment may name: Debian 11's GCC 10 (its own and
# its arm64 cross compiler's, which say the same).
GCC_10 = re.compile(r"GCC: \(Debian 10\.[0-9.]+-[0-9]+\) 10\.[0-9.]+ [0-9]{8}")
# Debian's hardening flags, as the release builds the Linux programs with
# them, and the features hardening-check finds of them (FORTIFY leaves
# none it can always see, and Debian 11's libc and libstdc++ carry no
# control-flow marks).
HARDENING_CXXFLAGS = ("-fstack-protector-strong", "-D_FORTIFY_SOURCE=2",
                      "-Wformat", "-Werror=format-security")
HARDENING_ARCH = {"linux": "-fcf-protection",
                  "arm64": "-mbranch-protection=standard"}
HARDENING_LDFLAGS = ("-Wl,-z,relro", "-Wl,-z,now")
HARDENED = ("Position Independent Executable", "Stack protected",
            "Read-only relocations", "Immediate binding")


def copy_tree(source, dest):
    """The files git knows of, or would, without build output."""
    try:
        names = subprocess.run(
            ["git", "-C", source, "ls-files", "-z", "-co",
             "--exclude-standard"], check=True, capture_output=True,
            timeout=60).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        shutil.copytree(source, dest, ignore=shutil.ignore_patterns(
            "build", "out", ".git"))
        return
    for name in filter(None, names):
        if os.path.isfile(os.path.join(source, name)):
            os.makedirs(os.path.dirname(os.path.join(dest, name)),
                        exist_ok=True)
            shutil.copy2(os.path.join(source, name), os.path.join(dest, name))


def glibc_source(roots):
    """The source packages of the C library each static program links, as
    Debian's signed index lists them: {arch: {"glibc 2.31-...": {name:
    (size, sha256)}}}. The x86-64 program's libc.a is the build root's
    libc6-dev, the arm64 one's the cross toolchain's libc6-dev-arm64-cross:
    the glibc its changelog is of, and the cross-toolchain-base it was made
    by. The index is the one the release fetched into the roots' cache,
    checked here again: InRelease against the keys the root's apt trusts,
    Sources.xz against InRelease."""
    root = os.path.join(roots, "build")
    cache = os.path.join(roots, "glibc-source")
    keyrings = sorted(glob.glob(os.path.join(root, "etc/apt/trusted.gpg.d",
                                             "*.gpg")))
    p = subprocess.run(
        ["gpgv", "--status-fd", "2", "--output", "-",
         *[a for k in keyrings for a in ("--keyring", k)],
         os.path.join(cache, "bullseye_InRelease")],
        capture_output=True, timeout=120)
    if b"[GNUPG:] VALIDSIG" not in p.stderr or b"[GNUPG:] BADSIG" in p.stderr:
        raise OSError(f"InRelease is not signed: {p.stderr!r}")
    digest, size = re.search(r"(?m)^ ([0-9a-f]{64}) +(\d+) "
                             r"main/source/Sources\.xz$", p.stdout.decode()).groups()
    with open(os.path.join(cache, "bullseye_main_Sources.xz"), "rb") as f:
        data = f.read()
    if len(data) != int(size) or hashlib.sha256(data).hexdigest() != digest:
        raise OSError("Sources.xz is not the one InRelease sums")
    index = {}
    for text in lzma.decompress(data).decode().split("\n\n"):
        fields = dict(re.findall(r"(?m)^(Package|Version): (.*)$", text))
        block = re.search(r"(?m)^Checksums-Sha256:\n((?: .*\n?)+)", text)
        if block and len(fields) == 2:
            index[f"{fields['Package']} {fields['Version']}"] = {
                name: (int(size), digest) for digest, size, name in
                (line.split() for line in block[1].splitlines())}
    found = {}
    for package, arch in (("libc6-dev", "amd64"),
                          ("libc6-dev-arm64-cross", "arm64")):
        changelog = os.path.join(root, "usr", "share", "doc", package,
                                 "changelog.Debian.gz")
        with gzip.open(changelog, "rt") as f:
            version = re.match(r"glibc \(([^)]+)\)", f.readline())[1]
        sources = [f"glibc {version}"]
        p = subprocess.run(
            ["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-W",
             "-f", "${source:Package} ${source:Version}", package],
            capture_output=True, text=True, timeout=60, check=True)
        if not p.stdout.startswith("glibc "):
            sources.append(p.stdout)
        found[arch] = {source: index[source] for source in sources}
    return found


def glibc_list(version, arch):
    """The release's list of the C library's source files that the archive
    did not serve."""
    return f"Sagelot32-{version}-glibc-source-{arch}.txt"


def unsigned_env(**extra):
    """The environment without a maintainer's certificate: the release is
    the unsigned one."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("SAGELOT_SIGN_")}
    env.update(extra)
    return env


def pe_signatures(data):
    """The size of a PE file's signatures (its security directory)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 24 + 96 + 8 * 4 + 4)[0]


def pe_time(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 8)[0]


class Release(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        for t in ("makensis", "i686-w64-mingw32-g++", "dpkg-shlibdeps",
                  "zip", "git", "aarch64-linux-gnu-g++", "rpmbuild",
                  "mmdebstrap", "objdump", "rpm2cpio", "cpio", "readelf",
                  "nm", "hardening-check", "unshare", "chroot", "gpgv"):
            if shutil.which(t) is None:
                harness.missing(f"{t} is not installed")
        if os.geteuid() != 0:
            harness.missing("the release builds in a chroot, which needs root")
        cls.dir = tempfile.mkdtemp(prefix="sagelot-release-")
        source = os.environ["SAGELOT_SOURCE_DIR"]
        # Both releases are made from copies taken now: the tree may change
        # while they are built (a branch merged into it while the suite
        # runs). The first copy is a git repository of its own, as a
        # release's checkout is; the second has no git.
        first = os.path.join(cls.dir, "here", "source")
        copy = os.path.join(cls.dir, "elsewhere", "source")
        copy_tree(source, first)
        copy_tree(source, copy)
        cls.tree = first
        git = ["git", "-C", first, "-c", "user.name=release test",
               "-c", "user.email=release@test.invalid",
               "-c", "commit.gpgsign=false"]
        git_env = {**os.environ, "HOME": cls.dir, "GIT_CONFIG_NOSYSTEM": "1"}
        for command in (["init", "-q"], ["add", "-A"],
                        ["commit", "-q", "--no-verify", "-m", "release"]):
            subprocess.run(git + command, env=git_env, check=True,
                           capture_output=True, timeout=120)
        # Both at once, to keep the suite short; the copy starts later, so
        # its files and its build have other times, and it runs under
        # another umask and locale: none of that may show in the packages.
        runs = [(first, "UTC", "0022", "C.UTF-8", 0),
                (copy, "Pacific/Auckland", "0002", "C", 2)]
        # Both build against the same Debian 11 roots, made once.
        roots = os.environ.get("SAGELOT_ROOTS", "")
        if not roots:
            harness.missing("SAGELOT_ROOTS names no folder for the roots")
        cls.results = {}
        os.makedirs(os.path.join(cls.dir, "out1"))
        for name, data in OTHERS.items():
            with open(os.path.join(cls.dir, "out1", name), "wb") as f:
                f.write(data)

        # A builder's own rpm macros, which must not reach the packages.
        home = os.path.join(cls.dir, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".rpmmacros"), "w") as f:
            f.write("%_binary_filedigest_algorithm 1\n"
                    "%_buildhost elsewhere\n")

        def release(key, tree, out, work, zone="UTC", umask="0022",
                    locale="C.UTF-8", delay=0):
            time.sleep(delay)
            homes = {"HOME": home} if key == 1 else {}
            p = subprocess.run(
                ["bash", "-c", f'umask {umask} && exec bash "$@"', "release",
                 os.path.join(tree, "scripts", "release.sh"), out, work],
                capture_output=True, timeout=500,
                env=unsigned_env(TZ=zone, SOURCE_DATE_EPOCH=str(EPOCH),
                                 SAGELOT_ROOTS=roots, LC_ALL=locale,
                                 LANG=locale, **homes))
            cls.results[key] = (p, out)

        # The Debian 11 system the packages are installed into, made
        # meanwhile.
        cls.system = os.path.join(roots, "system")

        def make_system():
            started = time.monotonic()
            cls.system_made = subprocess.run(
                ["bash", os.path.join(source, "scripts", "debian11-root.sh"),
                 "system", cls.system], capture_output=True, timeout=500)
            print(f"the Debian 11 root: {time.monotonic() - started:.1f} s")

        def at_once(*jobs):
            threads = [threading.Thread(target=job, args=args)
                       for job, *args in jobs]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        at_once(*[(release, i, tree, os.path.join(cls.dir, f"out{i}"),
                   os.path.join(cls.dir, f"work{i}"), zone, umask, locale,
                   delay)
                  for i, (tree, zone, umask, locale, delay)
                  in enumerate(runs)], (make_system,))
        # The C library's source beside the packages, as the roots have it.
        # What of it is shipped is what the archive served: the files of
        # the index's entries in the first release's OUT, and the lists of
        # those it did not serve.
        cls.glibc_sources, cls.glibc = {}, set()
        try:
            cls.glibc_sources = glibc_source(roots)
            shipped = set(os.listdir(os.path.join(cls.dir, "out0")))
            for arch, entries in cls.glibc_sources.items():
                for files in entries.values():
                    cls.glibc |= set(files) & shipped
                cls.glibc |= {glibc_list(VERSION, arch)} & shipped
        except (OSError, subprocess.SubprocessError):
            pass  # no roots or no release: the tests below say so
        # The programs before stripping, as both made them, before the
        # copy's WORK builds the next version.
        cls.programs = {}
        for program in PROGRAMS:
            pair = []
            for i in (0, 1):
                path = os.path.join(cls.dir, f"work{i}", program)
                with open(path, "rb") if os.path.isfile(path) else \
                        open(os.devnull, "rb") as f:
                    pair.append(f.read())
            cls.programs[program] = pair
        # Then, at once: the next version released on the copy's WORK, and
        # the first release's source archive built and installed as a
        # distribution would.
        cmake = os.path.join(copy, "CMakeLists.txt")
        with open(cmake) as f:
            text = f.read()
        with open(cmake, "w") as f:
            f.write(text.replace(f"VERSION {VERSION}", f"VERSION {NEXT}", 1))
        started = time.monotonic()
        at_once((release, "next", copy, os.path.join(cls.dir, "out-next"),
                 os.path.join(cls.dir, "work1")),
                (cls.build_source_archive,), (cls.build_rpms_from_archive,))
        print(f"the next release and the source archive's builds: "
              f"{time.monotonic() - started:.1f} s")

    @classmethod
    def build_source_archive(cls):
        """cmake -B b && cmake --build b && cmake --install b --prefix
        /usr, in the unpacked source archive, into a DESTDIR (the tests
        left out)."""
        cls.source_build = None
        p, out = cls.results[0]
        archive = os.path.join(out, SOURCE_ARCHIVE)
        if p.returncode != 0 or not os.path.isfile(archive):
            return
        # Unpacked inside another git repository, a packager's own, whose
        # commits are not the release's.
        folder = os.path.join(cls.dir, "from-source")
        os.makedirs(folder)
        git = ["git", "-C", folder, "-c", "user.name=packager",
               "-c", "user.email=packager@test.invalid",
               "-c", "commit.gpgsign=false"]
        git_env = {**os.environ, "HOME": cls.dir, "GIT_CONFIG_NOSYSTEM": "1",
                   "GIT_AUTHOR_DATE": OTHER_REPOSITORY_DATE,
                   "GIT_COMMITTER_DATE": OTHER_REPOSITORY_DATE}
        with open(os.path.join(folder, "README"), "w") as f:
            f.write("a packager's repository\n")
        for command in (["init", "-q"], ["add", "-A"],
                        ["commit", "-q", "--no-verify", "-m", "packaging"]):
            subprocess.run(git + command, env=git_env, check=True,
                           capture_output=True, timeout=120)
        with tarfile.open(archive) as t:
            t.extractall(folder)
        tree = os.path.join(folder, f"Sagelot32-{VERSION}")
        cls.source_tree = tree
        cls.destdir = os.path.join(cls.dir, "destdir")
        env = dict(os.environ, CMAKE_GENERATOR="Ninja", DESTDIR=cls.destdir)
        for flags in ("SOURCE_DATE_EPOCH", "CXXFLAGS", "LDFLAGS"):
            env.pop(flags, None)
        log = b""
        started = time.monotonic()
        # Without the tests, which would build GoogleTest's share for
        # nothing here.
        for command in (["cmake", "-B", "b", "-DSAGELOT_TESTS=OFF"],
                        ["cmake", "--build", "b"],
                        ["cmake", "--install", "b", "--prefix", "/usr"]):
            p = subprocess.run(command, cwd=tree, env=env,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=400)
            log += p.stdout
            if p.returncode != 0:
                break
        cls.source_build = (p.returncode, log)
        print(f"the source archive built plainly: "
              f"{time.monotonic() - started:.1f} s")

    @classmethod
    def build_rpms_from_archive(cls):
        """rpmbuild -ta on the source archive, as an RPM distribution's
        build does, with rpm's own settings only, its unit tests in %check
        (which cost some 20 s here). --nodeps: the build's needs are
        Debian's packages here, which rpm's database does not know of."""
        cls.rpm_build = None
        p, out = cls.results[0]
        archive = os.path.join(out, SOURCE_ARCHIVE)
        if p.returncode != 0 or not os.path.isfile(archive):
            return
        cls.rpm_top = os.path.join(cls.dir, "rpmbuild")
        home = os.path.join(cls.dir, "rpm-home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items()
               if k not in ("SOURCE_DATE_EPOCH", "CXXFLAGS", "LDFLAGS")}
        started = time.monotonic()
        p = subprocess.run(
            ["rpmbuild", "-ta", "--nodeps", "--define",
             f"_topdir {cls.rpm_top}", archive],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=dict(env, HOME=home), timeout=400)
        cls.rpm_build = (p.returncode, p.stdout)
        print(f"rpmbuild -ta: {time.monotonic() - started:.1f} s")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def packages(self, i, names=RELEASE):
        p, out = self.results[i]
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        found = set(os.listdir(out)) - {"SHA256SUMS"} - set(OTHERS) - \
            self.glibc_of(i)
        self.assertEqual(found, names)
        return {name: os.path.join(out, name) for name in found}

    def glibc_of(self, i):
        """The C library's source as release i ships it: its list of what
        the archive did not serve bears that release's version."""
        if i != "next":
            return self.glibc
        return {n.replace(VERSION, NEXT) for n in self.glibc}

    def sums(self, out):
        with open(os.path.join(out, "SHA256SUMS")) as f:
            return {line.split()[1] for line in f}

    def test_out_keeps_what_is_not_the_release(self):
        """The user's file and the older package are still there, as they
        were, the new packages beside them; nothing else is left."""
        packages = self.packages(1)
        _, out = self.results[1]
        for name, data in OTHERS.items():
            with self.subTest(kept=name), open(os.path.join(out, name),
                                               "rb") as f:
                self.assertEqual(f.read(), data)
        self.assertEqual(set(os.listdir(out)), set(packages) | set(OTHERS) |
                         self.glibc | {"SHA256SUMS"})
        self.assertEqual(self.sums(out), RELEASE | self.glibc)

    def test_a_second_release_on_one_work_ships_only_its_own(self):
        names = {n.replace(VERSION, NEXT) for n in RELEASE}
        self.packages("next", names)
        _, out = self.results["next"]
        self.assertEqual(self.sums(out), names | self.glibc_of("next"))

    def test_same_bytes(self):
        first, second = self.packages(0), self.packages(1)
        for name in RELEASE:
            with self.subTest(package=name):
                with open(first[name], "rb") as f, \
                        open(second[name], "rb") as g:
                    self.assertTrue(f.read() == g.read(), "differs")

    def test_same_programs_before_stripping(self):
        # The symbols name the source files, and the linker could stamp
        # the time: the packages' stripped copies would not show it.
        for program in PROGRAMS:
            with self.subTest(program=program):
                data, other = self.programs[program]
                self.assertTrue(data == other, "differs")
                if program.endswith(".exe"):
                    self.assertEqual(pe_time(data), 0, "PE time stamp")

    def test_sums_file_checks(self):
        _, out = self.results[0]
        self.assertEqual(self.sums(out), RELEASE | self.glibc)
        p = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out,
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(p.stdout.count(b": OK"),
                         len(RELEASE | self.glibc))

    def test_the_c_librarys_source_beside_the_release(self):
        """The static programs' glibc, as the LGPL asks: its exact source
        (Debian's source packages of what each links) beside the release
        and in its sums, each file the one Debian's signed index sums, the
        C library's own source and Debian's changes to it among them; each
        file of the index's entries that is not shipped named, with its
        size and sum, in the list of what the archive did not serve; and
        NOTICES naming each version and each file."""
        self.packages(0)
        _, out = self.results[0]
        self.assertEqual([len(e) for e in self.glibc_sources.values()],
                         [1, 2], self.glibc_sources)
        sums = {}
        with open(os.path.join(out, "SHA256SUMS")) as f:
            for line in f:
                digest, name = line.split()
                sums[name] = digest
        indexed = {}
        for arch, entries in self.glibc_sources.items():
            listed = glibc_list(VERSION, arch)
            path = os.path.join(out, listed)
            text = ""
            if os.path.exists(path):
                with open(path, "rb") as f:
                    data = f.read()
                self.assertEqual(sums.get(listed),
                                 hashlib.sha256(data).hexdigest(), listed)
                text = data.decode()
            for source, files in entries.items():
                with self.subTest(source=source):
                    self.assertTrue(any(n.endswith((".tar.xz", ".tar.gz"))
                                        for n in files), files)
                    if source.startswith("glibc "):
                        for end in (".orig.tar.xz", ".debian.tar.xz"):
                            self.assertTrue(
                                any(n.endswith(end) and n in self.glibc
                                    for n in files), (end, files))
                    name, version = source.split()
                    gone = {n: f for n, f in files.items()
                            if n not in self.glibc}
                    if gone:
                        self.assertIn("https://snapshot.debian.org/package/"
                                      f"{name}/{version}/", text)
                    for name, (size, digest) in files.items():
                        indexed[name] = digest
                        line = f"  {name}  {size} bytes  SHA-256 {digest}\n"
                        self.assertEqual(line in text, name in gone, name)
                        if name in gone:
                            continue
                        with open(os.path.join(out, name), "rb") as f:
                            data = f.read()
                        self.assertEqual(len(data), size, name)
                        self.assertEqual(hashlib.sha256(data).hexdigest(),
                                         digest, name)
                        self.assertEqual(sums.get(name), digest, name)
            # The list is there exactly when something could not be had.
            self.assertEqual(bool(text), any(
                n not in self.glibc for files in entries.values()
                for n in files), listed)
        # No .dsc of the release's own making: each is Debian's, as summed.
        for name in os.listdir(out):
            if name.endswith(".dsc"):
                with self.subTest(dsc=name), open(os.path.join(out, name),
                                                  "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(),
                                     indexed.get(name))
        with open(os.path.join(self.tree, "packaging", "NOTICES")) as f:
            text = f.read()
        for entries in self.glibc_sources.values():
            for source, files in entries.items():
                for name in [source, *files]:
                    self.assertIn(name, text)
        for name in self.glibc:
            self.assertIn(name.replace(VERSION, "<version>"), text)

    def test_notices_name_what_the_linker_put_in(self):
        """Every unstripped program of each build of the release, and its
        linker map, against NOTICES (notices.PARTS): each part it carries
        is named there, and each row of the table finds its part."""
        self.packages(0)
        with open(os.path.join(self.tree, "packaging", "NOTICES")) as f:
            text = f.read()
        seen = set()
        for build, system in LINKED.items():
            with self.subTest(build=build):
                programs = test_notices.programs_of(
                    os.path.join(self.dir, "work0", build), system)
                self.assertEqual(len(programs), 3, programs)
                said, found = notices.problems(programs, text)
                self.assertEqual(said, [])
                seen |= found
        self.assertEqual({p.name for p in notices.PARTS} -
                         {p.name for p in seen}, set())
        # The installer's parts are NSIS's, not linked here: the LZMA
        # module's licence in full, and the uninstaller core named.
        for phrase in ("Common Public License version 1.0",
                       "Special exception for LZMA compression module",
                       "Sagelot32-uninstall-core.exe"):
            self.assertIn(phrase, text)

    def test_static_program_names_its_c_library(self):
        """The tarball's program ends its help page with the GNU C Library,
        its licence and where NOTICES is: there, in the tarball."""
        top = os.path.join(self.unpacked(
            f"Sagelot32-{VERSION}-linux-x86_64.tar.gz"),
            f"Sagelot32-{VERSION}-linux-x86_64")
        p = subprocess.run([os.path.join(top, "bin", "sagelot32"), "-?"],
                           capture_output=True, timeout=60)
        page = test_help.golden().replace(b"\r\n", b"\n")
        self.assertEqual((p.returncode, p.stdout), (0, page + test_help.LIBC_LINE))
        last = p.stdout.decode().splitlines()[-1]
        self.assertIn("GNU C Library", last)
        self.assertIn("LGPL 2.1", last)
        self.assertTrue(os.path.isfile(os.path.join(top, last.split()[-1])),
                        last)

    def test_archive_members(self):
        packages = self.packages(0)
        for arch in ("x86_64", "aarch64"):
            with self.subTest(arch=arch), tarfile.open(
                    packages[f"Sagelot32-{VERSION}-linux-{arch}.tar.gz"]) as t:
                members = t.getmembers()
                self.assertEqual([m.name for m in members],
                                 sorted(m.name for m in members))
                self.assertEqual({(m.uid, m.gid, m.uname, m.gname, m.mtime)
                                  for m in members}, {(0, 0, "", "", EPOCH)})
        # The RPMs carry the release's time as their build time and as the
        # time of every file.
        for arch in ("x86_64", "aarch64"):
            with self.subTest(rpm=arch):
                rpm = packages[f"sagelot32-{VERSION}-1.{arch}.rpm"]
                p = subprocess.run(
                    ["rpm", "-qp", "--qf", "%{BUILDTIME} %{BUILDHOST}\\n"
                     "[%{FILEMTIMES}\\n]", rpm], capture_output=True,
                    timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                lines = p.stdout.decode().splitlines()
                self.assertEqual(lines[0], f"{EPOCH} sagelot32")
                self.assertEqual(set(lines[1:]), {str(EPOCH)})
        with zipfile.ZipFile(packages[f"Sagelot32-{VERSION}-win32.zip"]) as z:
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos],
                             sorted(i.filename for i in infos))
            # Local times in the zone of the build, which is UTC.
            self.assertEqual({i.date_time for i in infos},
                             {time.gmtime(EPOCH)[:6]})
            self.assertEqual({i.extra for i in infos}, {b""})
            exe = z.read(f"Sagelot32-{VERSION}-win32/Sagelot32.exe")
        with open(packages[f"Sagelot32-{VERSION}-setup.exe"], "rb") as f:
            setup = f.read()
        for name, data in (("Sagelot32.exe", exe), ("setup.exe", setup)):
            self.assertEqual(pe_time(data), 0, f"PE time stamp of {name}")
            # Signing, which stamps the time of signing, only when asked.
            self.assertEqual(pe_signatures(data), 0, f"signed: {name}")

    def unpacked(self, name):
        """The package's files, unpacked into a folder of its own."""
        package = self.packages(0)[name]
        folder = os.path.join(self.dir, "unpacked", name)
        if os.path.isdir(folder):
            return folder
        os.makedirs(folder)
        if name.endswith(".tar.gz"):
            with tarfile.open(package) as t:
                t.extractall(folder)
        elif name.endswith(".zip"):
            with zipfile.ZipFile(package) as z:
                z.extractall(folder)
        elif name.endswith(".deb"):
            subprocess.run(["dpkg-deb", "-x", package, folder], check=True,
                           timeout=60)
        else:
            rpm = subprocess.run(["rpm2cpio", package], check=True,
                                 capture_output=True, timeout=60).stdout
            subprocess.run(["cpio", "-idm", "--quiet"], input=rpm, cwd=folder,
                           check=True, timeout=60)
        return folder

    def test_linux_programs_need_at_most_glibc_2_31(self):
        linux = sorted(n for n in PACKAGES - {SOURCE_ARCHIVE}
                       if not n.startswith((f"Sagelot32-{VERSION}-win32",
                                            f"Sagelot32-{VERSION}-setup")))
        self.assertEqual(len(linux), 6)
        for name in linux:
            with self.subTest(package=name):
                folder = self.unpacked(name)
                programs = []
                for root, _, files in os.walk(folder):
                    for f in files:
                        path = os.path.join(root, f)
                        if os.path.islink(path):
                            continue
                        with open(path, "rb") as g:
                            if g.read(4) == b"\x7fELF":
                                programs.append(path)
                # The program and its helper, in every package.
                self.assertEqual(sorted(os.path.basename(p)
                                        for p in programs),
                                 ["sagelot32", "sagelot32-box"])
                for program in programs:
                    p = subprocess.run(["objdump", "-T", program],
                                       capture_output=True, timeout=60)
                    versions = set(re.findall(rb"GLIBC_(\d+)\.(\d+)",
                                              p.stdout))
                    newest = max(((int(a), int(b)) for a, b in versions),
                                 default=None)
                    if os.path.basename(program) == "sagelot32" and \
                            name.endswith(".tar.gz"):
                        # Linked statically: no C library asked for.
                        self.assertIsNone(newest, program)
                        continue
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertIsNotNone(newest, program)
                    self.assertLessEqual(newest, GLIBC_CEILING, program)
                package = self.packages(0)[name]
                if name.endswith(".deb"):
                    depends = subprocess.run(
                        ["dpkg-deb", "-f", package, "Depends"],
                        capture_output=True, check=True, timeout=60)
                    m = re.fullmatch(rb"libc6 \(>= 2\.(\d+)\)\n",
                                     depends.stdout)
                    self.assertIsNotNone(m, depends.stdout)
                    self.assertLessEqual(int(m[1]), GLIBC_CEILING[1])
                elif name.endswith(".rpm"):
                    requires = subprocess.run(
                        ["rpm", "-qp", "--requires", package],
                        capture_output=True, check=True, timeout=60).stdout
                    found = re.findall(rb"\(GLIBC_2\.(\d+)", requires)
                    self.assertTrue(found, requires)
                    self.assertLessEqual(max(map(int, found)),
                                         GLIBC_CEILING[1], requires)

    def elf_files(self, name):
        """The ELF files of a package, unpacked."""
        found = []
        for root, _, files in os.walk(self.unpacked(name)):
            for f in files:
                path = os.path.join(root, f)
                if not os.path.islink(path):
                    with open(path, "rb") as g:
                        if g.read(4) == b"\x7fELF":
                            found.append(path)
        self.assertTrue(found, name)
        return sorted(found)

    def test_linux_programs_compiled_by_gcc_10_alone(self):
        """Every object of every Linux program, down to the C library's
        start files and the static libstdc++, was compiled by Debian 11's
        GCC 10: no other compiler's mark in .comment."""
        linux = [n for n in PACKAGES if n.endswith((".deb", ".rpm")) or
                 "-linux-" in n]
        self.assertEqual(len(linux), 6)
        for name in linux:
            for program in self.elf_files(name):
                with self.subTest(package=name,
                                  program=os.path.basename(program)):
                    p = subprocess.run(["readelf", "-p", ".comment", program],
                                       capture_output=True, timeout=60)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    marks = set(re.findall(r"\]\s+(.*)", p.stdout.decode()))
                    self.assertTrue(marks, p.stdout)
                    self.assertEqual({m for m in marks
                                      if not GCC_10.fullmatch(m)}, set())

    def test_deb_and_rpm_programs_are_hardened(self):
        for name in sorted(PACKAGES):
            if not name.endswith((".deb", ".rpm")):
                continue
            for program in self.elf_files(name):
                with self.subTest(package=name,
                                  program=os.path.basename(program)):
                    p = subprocess.run(
                        ["hardening-check", "--nofortify", "--nocfprotection",
                         program], capture_output=True, timeout=120)
                    report = p.stdout.decode()
                    self.assertEqual(p.returncode, 0, report)
                    for feature in HARDENED:
                        self.assertRegex(report, rf"(?m)^ {feature}: yes")

    def test_linux_programs_define_no_c_library_function(self):
        """The programs linked against the C library leave its functions to
        it, those of the C library they are built against (glibc 2.31) and
        of this machine's newer one alike: none of the symbols either
        exports is defined in them."""
        root = os.path.join(os.environ["SAGELOT_ROOTS"], "build")
        libcs = {"linux": ("lib/x86_64-linux-gnu/libc.so.6",
                           "/lib/x86_64-linux-gnu/libc.so.6"),
                 "arm64": ("usr/aarch64-linux-gnu/lib/libc.so.6",
                           "/usr/aarch64-linux-gnu/lib/libc.so.6")}
        for build, paths in libcs.items():
            exported = set()
            for path in paths:
                path = os.path.join(root, path)
                if not os.path.isfile(path):
                    continue
                p = subprocess.run(["objdump", "-T", path],
                                   capture_output=True, check=True, timeout=60)
                exported |= {line.split()[-1] for line in
                             p.stdout.decode().splitlines()
                             if "GLIBC_" in line and "*UND*" not in line}
            self.assertGreater(len(exported), 1000, paths)
            for program in ("sagelot32", "sagelot32-box"):
                with self.subTest(build=build, program=program):
                    p = subprocess.run(
                        ["nm", "--defined-only", os.path.join(
                            self.dir, "work0", build, "bin", program)],
                        capture_output=True, check=True, timeout=60)
                    defined = {fields[-1] for fields in
                               map(str.split, p.stdout.decode().splitlines())
                               if len(fields) == 3 and fields[1].isupper()}
                    self.assertEqual(defined & exported, set())

    def build_record(self):
        """The build record's paragraphs: each a dict of its fields, a
        field's continued lines joined by newlines."""
        with open(self.packages(0)[BUILDINFO]) as f:
            text = f.read()
        paragraphs = []
        for block in text.strip("\n").split("\n\n"):
            fields, key = {}, None
            for line in block.splitlines():
                if line.startswith(" "):
                    fields[key] += ("\n" if fields[key] else "") + line[1:]
                else:
                    key, _, value = line.partition(":")
                    fields[key] = value.strip()
            paragraphs.append(fields)
        return paragraphs

    def test_build_record(self):
        """It names Debian 11's C library and GCC 10 in the build root, the
        machine's Windows tool chain, and each build's compiler and flags:
        Debian's hardening for the Linux programs."""
        head, *builds = self.build_record()
        self.assertEqual(head["Version"], VERSION)

        def versions(field):
            return dict(re.findall(r"(?m)^(\S+) \(= (\S+)\),?$", field))

        root = versions(head["Build-Root-Packages"])
        self.assertRegex(root.get("libc6-dev", ""), r"^2\.31-")
        for package in ("gcc-10", "g++-10", "libstdc++-10-dev",
                        "gcc-10-aarch64-linux-gnu",
                        "g++-10-aarch64-linux-gnu",
                        "libstdc++-10-dev-arm64-cross"):
            self.assertRegex(root.get(package, ""), r"^10\.", package)
        self.assertRegex(root.get("libc6-dev-arm64-cross", ""), r"^2\.31-")
        self.assertIn("binutils", root)
        self.assertIn("Debian GNU/Linux 11", head["Build-Root"])
        machine = versions(head["Machine-Packages"])
        for package in ("nsis", "binutils", "cmake"):
            self.assertIn(package, machine)
        self.assertTrue([p for p in machine if "mingw-w64" in p], machine)

        builds = {b["Build"]: b for b in builds}
        self.assertEqual(set(builds), {"linux", "arm64", "win32"})
        for name, arch_flag in HARDENING_ARCH.items():
            with self.subTest(build=name):
                build = builds[name]
                self.assertRegex(build["Compiler"], r"\(Debian 10\.[^)]*\) 10\.")
                flags = build["CXXFLAGS"].split()
                for flag in (*HARDENING_CXXFLAGS, arch_flag):
                    self.assertIn(flag, flags)
                for flag in HARDENING_LDFLAGS:
                    self.assertIn(flag, build["LDFLAGS"].split())
                # The commands it gives are those of the build, with them.
                commands = build["Commands"].splitlines()
                self.assertEqual(len(commands), 4, commands)
                for command in commands:
                    self.assertIn(arch_flag, command.split())
                    self.assertNotIn(self.dir, command)
                for command in commands[1:]:
                    for flag in HARDENING_LDFLAGS:
                        self.assertIn(flag, command.split())
        self.assertRegex(builds["win32"]["Commands"], r"Sagelot32\.exe")

    def debian11(self):
        """A copy of the Debian 11 root, for one test to change."""
        made = self.system_made
        self.assertEqual(made.returncode, 0, made.stderr.decode(errors="replace"))
        root = os.path.join(self.dir, "debian11")
        subprocess.run(["cp", "-a", self.system, root], check=True, timeout=120)
        return root

    def in_root(self, root, command, env=None, timeout=60, strace=()):
        """Runs command in root (chroot); the X server's abstract socket is
        there too, as it lives in the network namespace."""
        start = time.monotonic()
        p = subprocess.run([*strace, shutil.which("chroot"), root, *command],
                           capture_output=True, stdin=subprocess.DEVNULL,
                           env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
                                **(env or {})}, timeout=timeout)
        return harness.Result(p.returncode, p.stdout, p.stderr,
                              time.monotonic() - start)

    def pulled(self, root, *what, status=None):
        """The packages apt-get would install into root for what."""
        options = ["-o", f"Dir::State::status={status}"] if status else []
        r = self.in_root(root, ["apt-get", "install", "--simulate", *options,
                                *what])
        self.assertEqual(r.status, 0, r)
        return {line.split()[1] for line in r.out.decode().splitlines()
                if line.startswith("Inst ")}

    def test_packages_on_debian_11(self):
        for t in ("chroot", "strace", "Xvfb", "xdotool"):
            need(t)
        if os.geteuid() != 0:
            harness.missing("a chroot needs root")
        started = time.monotonic()
        packages = self.packages(0)
        root = self.debian11()
        deb = f"sagelot32_{VERSION}_amd64.deb"
        shutil.copy(packages[deb], os.path.join(root, "tmp", deb))

        # Light: into this root (minbase, libx11-6, libxft2) the package
        # and FriBidi, which it recommends for right-to-left sayings; into
        # its essential part what the own X box needs, and no GTK.
        pulled = self.pulled(root, "/tmp/" + deb)
        print(f"apt-get pulls {len(pulled)} into the root: {sorted(pulled)}")
        self.assertEqual(pulled, {"sagelot32", "libfribidi0"})
        essential = "/var/lib/dpkg/status.essential"
        pulled = self.pulled(root, "/tmp/" + deb, status=essential)
        print(f"apt-get pulls {len(pulled)} into the essential root")
        self.assertEqual(pulled, self.pulled(root, "libx11-6", "libxft2",
                                             "libfribidi0", status=essential) |
                         {"sagelot32"})
        self.assertNotIn("libgtk-3-0", pulled)
        r = self.in_root(root, ["dpkg", "-i", "/tmp/" + deb])
        self.assertEqual(r.status, 0, r)

        # The RPM's and the tarball's programs, unpacked beside it.
        rpm = subprocess.run(
            ["rpm2cpio", packages[f"sagelot32-{VERSION}-1.x86_64.rpm"]],
            check=True, capture_output=True, timeout=60).stdout
        os.makedirs(os.path.join(root, "opt", "rpm"))
        subprocess.run(["cpio", "-idm", "--quiet"], input=rpm,
                       cwd=os.path.join(root, "opt", "rpm"), check=True,
                       timeout=60)
        with tarfile.open(packages[
                f"Sagelot32-{VERSION}-linux-x86_64.tar.gz"]) as t:
            t.extractall(os.path.join(root, "opt"))
        programs = {
            "deb": "/usr/bin/sagelot32",
            "rpm": "/opt/rpm/usr/bin/sagelot32",
            "tarball": f"/opt/Sagelot32-{VERSION}-linux-x86_64/bin/sagelot32",
        }
        with open(os.path.join(root, "etc/sagelot32/sagelot32.asc"), "rb") as f:
            sayings = {line.replace(b"|", b"\n") + b"\n"
                       for line in re.split(rb"\r?\n", f.read())[:-1]}
        display = Display(window_manager=False)
        self.addCleanup(display.stop)
        env = {"DISPLAY": display.name}
        for name, program in programs.items():
            with self.subTest(package=name):
                r = self.in_root(root, [program])
                self.assertEqual((r.status, r.err), (0, b""), r)
                self.assertIn(r.out, sayings, r)
                # No GTK in the root: the own box, up and taken down.
                self.assert_box(root, [program, "-mb", "-to:2"], env, display)
                # A thread refused: the C++ runtime throws, and its
                # unwinder finds its tables in glibc 2.31 too.
                refused = ["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                           "trace=clone,clone3", "-e",
                           "inject=clone,clone3:error=EAGAIN"]
                r = self.in_root(root, [program, "-mb", "-to:1"], env,
                                 strace=refused)
                self.assertEqual((r.status, r.out), (0, b""), r)
                self.assertIn(b"no message box", r.err, r)

        # The menu entry's command, as a desktop starts it: a box of its
        # own until the user closes it.
        with open(os.path.join(root,
                               "usr/share/applications/sagelot32.desktop")) as f:
            exec_line = [line for line in f.read().splitlines()
                         if line.startswith("Exec=")]
        self.assertEqual(len(exec_line), 1, exec_line)
        command = exec_line[0][len("Exec="):].split()
        self.assertEqual(command, ["sagelot32", "-mb", "-to:30"])
        self.assert_box(root, command, env, display, close=True)

        # The log-on saying turned on as the documents say: its entry's
        # command brings up the box; turned off, the entry is gone.
        home = {"HOME": "/root"}
        r = self.in_root(root, ["sh", "-c", LOGON_ON], home)
        self.assertEqual(r.status, 0, r)
        entry = os.path.join(root, "root/.config/autostart/sagelot32-logon.desktop")
        with open(entry) as f:
            exec_line = [line for line in f.read().splitlines()
                         if line.startswith("Exec=")]
        self.assertEqual(exec_line, ["Exec=/usr/bin/sagelot32 -mb -to:30"])
        self.assert_box(root, exec_line[0][len("Exec="):].split(), env, display,
                        close=True)
        r = self.in_root(root, ["sh", "-c", LOGON_OFF], home)
        self.assertEqual(r.status, 0, r)
        self.assertFalse(os.path.exists(entry))
        print(f"the packages on Debian 11: {time.monotonic() - started:.1f} s")

    def assert_box(self, root, command, env, display, close=False):
        """command brings up the own box on display, which goes by itself
        after its time, or closed by the window manager's close."""
        start = time.monotonic()
        p = subprocess.Popen([shutil.which("chroot"), root, *command],
                             env={"PATH": "/usr/bin:/bin", **env},
                             stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            window = display.wait_for_window("^Sagelot32$", timeout=20)
            self.assertIsNotNone(window, f"no box from {command}")
            if close:
                display.until_gone(lambda: display.send_wm_delete(window))
            out, err = p.communicate(timeout=40)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        took = time.monotonic() - start
        self.assertEqual((p.returncode, out, err), (0, b"", b""), command)
        if close:
            self.assertLess(took, 25, command)
        else:
            self.assertGreater(took, 2.0, command)
        self.assertEqual(display.windows_gone("^Sagelot32$"), [])

    def test_size_table(self):
        p, out = self.results[0]
        self.assertEqual(p.returncode, 0)
        rows = {line.split("`")[1]: line for line in
                p.stdout.decode().splitlines() if line.startswith("| `")}
        self.assertEqual(set(rows), PACKAGES)
        for name, line in rows.items():
            size = os.path.getsize(os.path.join(out, name))
            self.assertIn(f"| {(size + 512) // 1024} KiB |", line)

    def test_source_archive(self):
        """The tree's files, sorted, with the release's time, root as owner
        and modes 0755 or 0644, in one folder."""
        top = f"Sagelot32-{VERSION}"
        with tarfile.open(self.packages(0)[SOURCE_ARCHIVE]) as t:
            members = t.getmembers()
        names = [m.name for m in members]
        self.assertEqual(names, sorted(names))
        self.assertEqual({n.split("/")[0] for n in names}, {top})
        self.assertEqual({(m.uid, m.gid, m.uname, m.gname, m.mtime)
                          for m in members}, {(0, 0, "", "", EPOCH)})
        self.assertEqual({m.mode for m in members if m.isdir()}, {0o755})
        self.assertLessEqual({m.mode for m in members if m.isfile()},
                             {0o644, 0o755})
        for wanted in ("CMakeLists.txt", "LICENSE", "packaging/NOTICES",
                       "scripts/release.sh", "src/driver/main.cc"):
            self.assertIn(f"{top}/{wanted}", names)
        self.assertFalse([n for n in names if "/build/" in n or
                          "/.git/" in n or "__pycache__" in n], names)
        # The release it is, read before any git where it is built, and
        # the recipe rpmbuild -ta takes.
        with tarfile.open(self.packages(0)[SOURCE_ARCHIVE]) as t:
            release = t.extractfile(f"{top}/cmake/source_release.cmake").read()
            recipe = t.extractfile(f"{top}/sagelot32.spec").read().decode()
        self.assertIn(f"set(SAGELOT_RELEASE_VERSION {VERSION})\n".encode(),
                      release)
        self.assertIn(f"set(SAGELOT_RELEASE_EPOCH {EPOCH})\n".encode(), release)
        self.assertRegex(recipe, rf"(?m)^Version: +{re.escape(VERSION)}$")
        self.assertNotIn("@", recipe.split("%changelog")[0])

    def test_source_archive_is_reuse_compliant(self):
        """Every file of the source archive says whose it is and under which
        licence, with the licence's text in LICENSES/ (reuse lint)."""
        if shutil.which("reuse") is None:
            harness.missing("reuse is not installed (Debian package reuse)")
        folder = self.unpacked(SOURCE_ARCHIVE)
        p = subprocess.run(["reuse", "--root",
                            os.path.join(folder, f"Sagelot32-{VERSION}"),
                            "lint"], capture_output=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stdout.decode()[-3000:])

    def test_source_archive_builds_and_installs_what_the_packages_hold(self):
        self.assertIsNotNone(self.source_build, "no source archive built")
        status, log = self.source_build
        self.assertEqual(status, 0, log.decode(errors="replace")[-3000:])
        deb = self.unpacked(f"sagelot32_{VERSION}_amd64.deb")

        def files(folder):
            return {os.path.relpath(os.path.join(r, f), folder)
                    for r, dirs, names in os.walk(folder)
                    for f in names + [d for d in dirs if os.path.islink(
                        os.path.join(r, d))]}

        self.assertEqual(files(self.destdir), files(deb))
        for name in files(deb):
            a, b = (os.path.join(root, name) for root in (self.destdir, deb))
            with self.subTest(file=name):
                if os.path.islink(b):
                    self.assertEqual(os.readlink(a), os.readlink(b))
                elif not name.startswith("usr/lib/sagelot32/"):
                    # The programs are built against another C library.
                    with open(a, "rb") as f, open(b, "rb") as g:
                        self.assertTrue(f.read() == g.read(), "differs")
        self.assertTrue(os.path.isfile(os.path.join(
            self.destdir, "etc/sagelot32/sagelot32.asc")))

    def test_source_archive_built_plainly(self):
        """Built plainly, no warning is an error (a distribution's next
        compiler may warn of more); install_manifest.txt names every file
        and link the install made; inside another git repository the
        release is dated as its packages date it."""
        self.assertIsNotNone(self.source_build, "no source archive built")
        status, log = self.source_build
        self.assertEqual(status, 0, log.decode(errors="replace")[-3000:])
        build = os.path.join(self.source_tree, "b")
        with open(os.path.join(build, "compile_commands.json")) as f:
            commands = [c["command"] for c in json.load(f)]
        self.assertTrue(commands)
        self.assertEqual([c for c in commands if "-Werror" in c], [])
        with open(os.path.join(build, "install_manifest.txt")) as f:
            listed = set(f.read().split())
        made = {"/" + os.path.relpath(os.path.join(r, f), self.destdir)
                for r, dirs, names in os.walk(self.destdir)
                for f in names + [d for d in dirs
                                  if os.path.islink(os.path.join(r, d))]}
        self.assertEqual(listed, made)
        metainfo = os.path.join(
            self.destdir, "usr/share/metainfo/org.example.sagelot32.metainfo.xml")
        with open(metainfo) as f:
            dates = re.findall(r'<release [^>]*date="([^"]+)"', f.read())
        self.assertEqual(dates, [time.strftime("%Y-%m-%d", time.gmtime(EPOCH))])
        # A plain build links the system's C++ runtime
        # (SAGELOT_STATIC_RUNTIME is off).
        for program in ("sagelot32", "sagelot32-box"):
            with self.subTest(program=program):
                p = subprocess.run(
                    ["objdump", "-p", os.path.join(
                        self.destdir, "usr/lib/sagelot32", program)],
                    capture_output=True, timeout=60, check=True)
                self.assertIn(b"libstdc++.so.6",
                              re.findall(rb"NEEDED\s+(\S+)", p.stdout))

    def test_rpmbuild_ta_makes_the_rpm(self):
        """rpmbuild -ta on the source archive: an RPM of the release's
        files, sayings and licences marked as the release's RPM marks them,
        built with rpm's own flags and linking the system's libstdc++,
        after the unit tests passed in its %check."""
        self.assertIsNotNone(self.rpm_build, "no source archive built")
        status, log = self.rpm_build
        text = log.decode(errors="replace")
        self.assertEqual(status, 0, text[-3000:])
        self.assertRegex(text, r"100% tests passed, 0 tests failed out of "
                               r"[1-9]\d+")
        rpm = os.path.join(self.rpm_top, "RPMS", "x86_64",
                           f"sagelot32-{VERSION}-1.x86_64.rpm")
        released = self.packages(0)[f"sagelot32-{VERSION}-1.x86_64.rpm"]

        def query(package, *what):
            p = subprocess.run(["rpm", "-qp", "--nosignature", *what, package],
                               capture_output=True, timeout=60, check=True,
                               env=dict(os.environ, HOME=self.dir))
            # rpm's links for debuggers are the building rpm's own.
            return {line for line in p.stdout.decode().splitlines()
                    if not line.startswith("/usr/lib/.build-id")}

        for what in (["-l"], ["--configfiles"], ["--licensefiles"],
                     ["--docfiles"]):
            with self.subTest(query=what[0]):
                self.assertEqual(query(rpm, *what), query(released, *what))
        self.assertIn("/usr/bin/sagelot32", query(rpm, "-l"))
        folder = os.path.join(self.dir, "rpm-unpacked")
        os.makedirs(folder)
        cpio = subprocess.run(["rpm2cpio", rpm], check=True,
                              capture_output=True, timeout=60).stdout
        subprocess.run(["cpio", "-idm", "--quiet"], input=cpio, cwd=folder,
                       check=True, timeout=60)
        for program in ("sagelot32", "sagelot32-box"):
            with self.subTest(program=program):
                p = subprocess.run(
                    ["objdump", "-p",
                     os.path.join(folder, "usr/lib/sagelot32", program)],
                    capture_output=True, timeout=60, check=True)
                needed = re.findall(rb"NEEDED\s+(\S+)", p.stdout)
                self.assertIn(b"libstdc++.so.6", needed)
        optflags = subprocess.run(
            ["rpm", "--eval", "%{optflags}"], capture_output=True, timeout=60,
            check=True, env=dict(os.environ, HOME=self.dir)).stdout.decode().strip()
        compiles = [line for line in text.splitlines()
                    if re.search(r"\bc\+\+ .* -c \S+/src/\S+\.cc$", line)]
        self.assertTrue(compiles, text[-3000:])
        for line in compiles:
            self.assertIn(f" {optflags} ", line)
            # What the project adds to rpm's flags (which may have their own
            # -Werror=..., as Fedora's do).
            ours = line.replace(optflags, "")
            self.assertNotIn("-O3", ours)
            self.assertNotIn("-Werror", ours)

    def test_licences_in_every_package(self):
        """The project's licence and the notices of what its programs carry
        in every package; the Debian copyright names each part. (The
        installer's are checked installed, tests/e2e/test_installer.py.)"""
        with open(os.path.join(self.tree,
                               "LICENSE"), "rb") as f:
            licence = f.read()
        with open(os.path.join(self.tree,
                               "packaging", "NOTICES"), "rb") as f:
            notices = f.read()
        crlf = {"LICENSE": licence.replace(b"\n", b"\r\n"),
                "NOTICES": notices.replace(b"\n", b"\r\n")}
        wanted = {
            f"Sagelot32-{VERSION}-win32.zip": {
                f"Sagelot32-{VERSION}-win32/Sagelot32-LICENSE.txt":
                    crlf["LICENSE"],
                f"Sagelot32-{VERSION}-win32/Sagelot32-NOTICES.txt":
                    crlf["NOTICES"]},
            SOURCE_ARCHIVE: {f"Sagelot32-{VERSION}/LICENSE": licence,
                             f"Sagelot32-{VERSION}/packaging/NOTICES": notices},
        }
        for arch in ("x86_64", "aarch64"):
            top = f"Sagelot32-{VERSION}-linux-{arch}/share/doc/sagelot32"
            wanted[f"Sagelot32-{VERSION}-linux-{arch}.tar.gz"] = {
                f"{top}/LICENSE": licence, f"{top}/NOTICES": notices}
        for name in PACKAGES:
            if name.endswith((".deb", ".rpm")):
                wanted[name] = {"usr/share/doc/sagelot32/LICENSE": licence,
                                "usr/share/doc/sagelot32/NOTICES": notices}
        for name, texts in wanted.items():
            folder = self.unpacked(name)
            for path, text in texts.items():
                with self.subTest(package=name, file=path), \
                        open(os.path.join(folder, path), "rb") as f:
                    self.assertTrue(f.read() == text, "differs")
        for name in PACKAGES:
            if name.endswith(".deb"):
                with open(os.path.join(self.unpacked(name), "usr/share/doc/"
                                       "sagelot32/copyright")) as f:
                    copyright = f.read()
                # Patterns of the source tree, as the format wants them.
                self.assertEqual(re.findall(r"(?m)^Files: (.*)$", copyright),
                                 ["*"])
            elif name.endswith(".rpm"):
                p = subprocess.run(
                    ["rpm", "-qp", "--qf", "[%{FILENAMES} %{FILEFLAGS:fflags}\n]",
                     self.packages(0)[name]], capture_output=True, check=True,
                    timeout=60)
                flags = dict(line.rsplit(" ", 1)
                             for line in p.stdout.decode().splitlines())
                for text in ("LICENSE", "NOTICES", "copyright"):
                    self.assertIn("l", flags[f"/usr/share/doc/sagelot32/{text}"])

    def test_readme_sizes_are_those_of_the_packages(self):
        """The README's table of packages gives each one's size, and what
        it holds unpacked or installed, as the release's own table says
        (within README_SLACK)."""
        p, _ = self.results[0]
        built = {}
        for line in p.stdout.decode().splitlines():
            if line.startswith("| `"):
                cells = [c.strip() for c in line.strip("|").split("|")]
                built[cells[0].strip("`")] = [
                    int(n) for n in re.findall(r"(\d+) KiB", " ".join(cells[1:]))]
        with open(os.path.join(self.tree,
                               "README.md")) as f:
            readme = f.read()
        rows = {}
        for line in readme.splitlines():
            m = re.match(r"\| `([^`]+)` \| (\d+) KiB \|(.*)", line)
            if m and m[1] in PACKAGES:
                held = re.findall(r"\((\d+) KiB (?:unpacked|installed)", m[3])
                rows[m[1]] = [int(m[2]), *map(int, held)]
        self.assertEqual(set(rows), PACKAGES)
        for name, figures in rows.items():
            with self.subTest(package=name):
                self.assertEqual(len(figures), len(built[name]), figures)
                for said, real in zip(figures, built[name]):
                    self.assertLessEqual(abs(said - real),
                                         max(4, real * README_SLACK),
                                         f"README says {said} KiB, the "
                                         f"package {real} KiB")


if __name__ == "__main__":
    harness.main()
