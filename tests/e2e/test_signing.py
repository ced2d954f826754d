"""Signing the Windows files with scripts/sign.sh and a throwaway
self-signed certificate: the program and the installer get signatures that
osslsigncode verifies, without a time stamp unless one is asked for; the
signed program still runs; without its signature a signed file is the
unsigned one; a signed release signs every Windows file it ships. Signing
is all or nothing: a missing, unwritable or non-PE file among several, or
a disk that fills up, leaves every file as it was."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import hashlib

import harness

VERSION = "1.0.0.26"
SUBJECT = "/CN=Sagelot32 throwaway test signer"
DIR_SECURITY = 4


def security_directory(data):
    """(offset, size) of the signatures of a PE32 file: (0, 0) unsigned."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<II", data, pe + 24 + 96 + 8 * DIR_SECURITY)


def checksum_offset(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64


class Signing(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if harness.TARGET.name != "win32":
            raise unittest.SkipTest("signing is for the Windows files")
        for tool in ("osslsigncode", "openssl"):
            if shutil.which(tool) is None:
                harness.missing(f"{tool} is not installed")
        source = os.environ["SAGELOT_SOURCE_DIR"]
        cls.sign = os.path.join(source, "scripts", "sign.sh")
        cls.release = os.path.join(source, "scripts", "release.sh")
        build = os.environ.get("SAGELOT_WIN32_BUILD_DIR", "")
        cls.setup = os.path.join(build, f"Sagelot32-{VERSION}-setup.exe")
        # The program as it ships: stripped, as the installer stages it.
        cls.program = os.path.join(build, "setup-stage", "Sagelot32.exe")
        for path in (cls.setup, cls.program):
            if not os.path.isfile(path):
                harness.missing(f"not built: {path}")
        cls.dir = tempfile.mkdtemp(prefix="sagelot-sign-")
        cls.cert = os.path.join(cls.dir, "cert.pem")
        cls.key = os.path.join(cls.dir, "key.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
             "-keyout", cls.key, "-out", cls.cert, "-days", "2", "-subj",
             SUBJECT, "-addext", "extendedKeyUsage=codeSigning"],
            check=True, capture_output=True, timeout=120)
        cls.env = dict(os.environ, SAGELOT_SIGN_CERT=cls.cert,
                       SAGELOT_SIGN_KEY=cls.key, SAGELOT_SIGN_CAFILE=cls.cert)
        cls.env.pop("SAGELOT_SIGN_TIMESTAMP", None)
        cls.env.pop("SAGELOT_SIGN_PKCS12", None)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def copy(self, path):
        folder = tempfile.mkdtemp(dir=self.dir)
        return shutil.copy(path, folder)

    def run_sign(self, *args, env=None):
        return subprocess.run(["bash", self.sign, *args], env=env or self.env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)

    def verify(self, path):
        p = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert,
                            "-in", path], capture_output=True, timeout=120)
        out = p.stdout.decode(errors="replace")
        self.assertEqual(p.returncode, 0, out + p.stderr.decode())
        self.assertIn("Signature verification: ok", out)
        self.assertIn("Subject: " + SUBJECT, out)
        return out

    def assert_same_without_signature(self, signed, unsigned):
        stripped = os.path.join(self.dir, "stripped.exe")
        if os.path.exists(stripped):
            os.remove(stripped)
        subprocess.run(["osslsigncode", "remove-signature", "-in", signed,
                        "-out", stripped], check=True, capture_output=True,
                       timeout=120)
        with open(stripped, "rb") as f, open(unsigned, "rb") as g:
            got, want = bytearray(f.read()), bytearray(g.read())
        self.assertEqual(security_directory(got), (0, 0))
        # The checksum counts the signature; the signature starts on an
        # 8-byte boundary.
        at = checksum_offset(want)
        got[at:at + 4] = want[at:at + 4]
        self.assertTrue(got[:len(want)] == want, "other bytes than unsigned")
        self.assertLess(len(got) - len(want), 8)
        self.assertEqual(got[len(want):].strip(b"\0"), b"")

    def test_program_and_installer_signed_and_verified(self):
        program, setup = self.copy(self.program), self.copy(self.setup)
        p = self.run_sign(program, setup)
        self.assertEqual(p.returncode, 0, p.stderr)
        for signed, unsigned in ((program, self.program),
                                 (setup, self.setup)):
            with self.subTest(file=os.path.basename(signed)):
                out = self.verify(signed)
                # Only when asked for.
                self.assertIn("Timestamp is not available", out)
                self.assert_same_without_signature(signed, unsigned)
        # The signed program still runs.
        with open(os.environ["SAGELOT_WIN32_ASC"], "rb") as f:
            sayings = f.read()
        shutil.copy(os.environ["SAGELOT_WIN32_ASC"],
                    os.path.join(os.path.dirname(program), "Sagelot32.asc"))
        r = subprocess.run(["wine", program], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120,
                           env=harness.TARGET.env())
        self.assertEqual(r.returncode, 0, r.stderr)
        # One saying, its bars written as line ends.
        self.assertTrue(r.stdout.endswith(b"\r\n"), r.stdout)
        shown = r.stdout[:-2].replace(b"\r\n", b"|")
        self.assertTrue(shown and shown in sayings, r.stdout)

    def test_what_cannot_be_signed_fails_and_leaves_the_file(self):
        no_cert = dict(self.env)
        del no_cert["SAGELOT_SIGN_CERT"]
        # A time stamp asked for from a server that is not there.
        cases = [("no certificate", [], no_cert, "no certificate"),
                 ("no time-stamp server", ["--timestamp",
                                           "http://127.0.0.1:9/"],
                  self.env, "could not sign"),
                 ("no such file", [], self.env, "no such file")]
        for name, args, env, message in cases:
            with self.subTest(name):
                program = self.copy(self.program)
                target = program + ".missing" if name == "no such file" \
                    else program
                p = self.run_sign(*args, target, env=env)
                self.assertNotEqual(p.returncode, 0)
                self.assertIn(message.encode(), p.stderr)
                with open(program, "rb") as f, open(self.program, "rb") as g:
                    self.assertTrue(f.read() == g.read(), "file changed")

    def test_every_file_is_checked_before_any_is_signed(self):
        """Several files, one of them not to be signed: none is changed,
        and the one line says which and why."""
        folder = tempfile.mkdtemp(dir=self.dir)
        text = os.path.join(folder, "notes.txt")
        with open(text, "wb") as f:
            f.write(b"MZ but no PE header\r\n" * 10)
        readonly = tempfile.mkdtemp(dir=self.dir)
        locked = shutil.copy(self.program, readonly)
        os.chmod(readonly, 0o555)
        self.addCleanup(os.chmod, readonly, 0o755)
        # (the file after a good one, the line that names it); root may
        # write into any folder.
        cases = [(os.path.join(folder, "missing.exe"), "no such file"),
                 (text, "not a Windows program"),
                 (folder, "not a file")]
        if os.geteuid() != 0:
            cases.append((locked, "cannot write beside"))
        for second, message in cases:
            with self.subTest(message):
                first = self.copy(self.program)
                p = self.run_sign(first, second)
                self.assertNotEqual(p.returncode, 0)
                lines = p.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(message, lines[0])
                self.assertIn(second, lines[0])
                with open(first, "rb") as f, open(self.program, "rb") as g:
                    self.assertTrue(f.read() == g.read(), "first signed")
                self.assertEqual(os.listdir(os.path.dirname(first)),
                                 [os.path.basename(first)])

    def test_a_full_disk_leaves_the_file_as_it_was(self):
        """A small disk of its own, filled to several levels before the
        signing, or read-only: each run signs and verifies, or fails,
        leaves the file byte for byte with nothing beside it, and says in
        one line which file could not be written and the system's reason,
        not what the signing tool makes of a short write."""
        if shutil.which("unshare") is None:
            harness.missing("unshare is not installed")
        size = os.path.getsize(self.program)
        with open(self.program, "rb") as f:
            original = hashlib.sha256(f.read()).hexdigest()
        full, read_only = "No space left on device", "Read-only file system"
        # (free space left for the signed copy in bytes, read-only, what a
        # failure says; None: it signs)
        rows = [(0, False, full), (4096, False, full),
                (size // 2, False, full), (size - 4096, False, full),
                (size + 64 * 1024, True, read_only),
                (size + 64 * 1024, False, None)]
        script = r"""
set -e
disk=$1 program=$2 fill=$3 total=$4 ro=$5; shift 5
mount -t tmpfs -o size="$total" tmpfs "$disk"
cp "$program" "$disk/Sagelot32.exe"
head -c "$fill" /dev/zero >"$disk/filler" || true
[ "$ro" = 0 ] || mount -o remount,ro "$disk"
set +e
bash "$@" "$disk/Sagelot32.exe" >/dev/null 2>"$disk/../stderr"
echo "status $?"
sha256sum "$disk/Sagelot32.exe"
ls -A "$disk"
"""
        # A disk of its own needs a mount namespace, which a chroot or a
        # container may not give.
        p = subprocess.run(["unshare", "--map-root-user", "--mount", "true"],
                           stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=60)
        if p.returncode != 0:
            self.skipTest(f"no mount namespace here: {p.stderr!r}")
        for left, ro, reason in rows:
            with self.subTest(free=left, read_only=ro):
                disk = tempfile.mkdtemp(dir=tempfile.mkdtemp(dir=self.dir))
                # Room for the program, its copy's blocks and the filler.
                total = (size // 4096 + 1) * 4096 * 2 + 64 * 1024
                fill = total - (size // 4096 + 1) * 4096 - left
                p = subprocess.run(
                    ["unshare", "--map-root-user", "--mount", "bash", "-c",
                     script, "fill", disk, self.program, str(max(fill, 0)),
                     str(total), str(int(ro)), self.sign], env=self.env,
                    stdin=subprocess.DEVNULL, capture_output=True,
                    timeout=120)
                out = p.stdout.decode().split("\n")
                if not out[0].startswith("status "):
                    self.skipTest(f"no disk of its own: {p.stderr!r}")
                status = int(out[0].split()[1])
                digest = out[1].split()[0]
                names = set(out[2:]) - {""}
                self.assertEqual(names, {"Sagelot32.exe", "filler"})
                with open(os.path.join(disk, "..", "stderr")) as f:
                    said = f.read()
                if reason is None:
                    self.assertEqual(status, 0, said)
                    self.assertNotEqual(digest, original, said)
                    continue
                self.assertNotEqual(status, 0, said)
                self.assertEqual(digest, original, "the file changed")
                lines = said.splitlines()
                self.assertEqual(len(lines), 1, said)
                self.assertIn("cannot write", lines[0])
                self.assertIn(os.path.join(disk, "Sagelot32.exe"), lines[0])
                self.assertIn(reason, lines[0])
                self.assertIn("no file was changed", lines[0])

    def test_signed_release(self):
        if os.geteuid() != 0:
            harness.missing("the release builds in a chroot, which needs root")
        out = os.path.join(self.dir, "release")
        p = subprocess.run(["bash", self.release, out,
                            os.path.join(self.dir, "work")], env=self.env,
                           stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=500)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        setup = os.path.join(out, f"Sagelot32-{VERSION}-setup.exe")
        self.verify(setup)
        with zipfile.ZipFile(os.path.join(
                out, f"Sagelot32-{VERSION}-win32.zip")) as z:
            program = os.path.join(self.dir, "zipped.exe")
            with open(program, "wb") as f:
                f.write(z.read(f"Sagelot32-{VERSION}-win32/Sagelot32.exe"))
            starter = os.path.join(self.dir, "zipped-starter.exe")
            with open(starter, "wb") as f:
                f.write(z.read(f"Sagelot32-{VERSION}-win32/Sagelot32w.exe"))
        self.verify(program)
        self.verify(starter)
        # The signed release's program is its own build's, stripped as the
        # unsigned release strips it. (Not this test's build folder's: the
        # tree may have changed since that was built, as when a branch is
        # merged into it while the suite runs.)
        unsigned = os.path.join(self.dir, "unsigned.exe")
        subprocess.run(["i686-w64-mingw32-strip", "-o", unsigned,
                        os.path.join(self.dir, "work", "win32", "bin",
                                     "Sagelot32.exe")],
                       env=dict(os.environ, SOURCE_DATE_EPOCH="0"),
                       check=True, capture_output=True, timeout=60)
        self.assert_same_without_signature(program, unsigned)
        # The program and the uninstaller inside the installer, once
        # installed.
        prefix = tempfile.mkdtemp(dir=self.dir)
        env = dict(harness.TARGET.env(), WINEPREFIX=prefix,
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        try:
            subprocess.run(["wine", setup, "/S", "/D=C:\\Sagelot32"], env=env,
                           stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=240, check=True)
            for name in ("Sagelot32.exe", "Sagelot32w.exe",
                         "Sagelot32-uninstall.exe",
                         "Sagelot32-uninstall-core.exe"):
                with self.subTest(installed=name):
                    self.verify(os.path.join(prefix, "drive_c", "Sagelot32",
                                             name))
        finally:
            subprocess.run(["wineserver", "-k"], env=env,
                           capture_output=True, timeout=60)


if __name__ == "__main__":
    harness.main()
