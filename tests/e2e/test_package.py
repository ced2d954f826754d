"""The program as it ships: `cmake --install` and the CPack release package
of one build (the Linux program, or the Windows program run under Wine),
each put into a fresh folder and run from there."""

import os
import subprocess
import tarfile
import zipfile

import harness
import test_help
import test_resources

VERSION = "1.0.0.26"
DOCUMENTS = ("Sagelot32en.txt", "Sagelot32de.txt")


def tool(variable):
    path = os.environ.get(variable, "")
    if not path or not os.path.isfile(path):
        harness.missing(f"{variable} does not name a program: {path or 'unset'}")
    return path


class Package(harness.TargetTestCase):

    def setUp(self):
        super().setUp()
        side = "WIN32" if self.target.windows else "LINUX"
        self.build = os.environ.get(f"SAGELOT_{side}_BUILD_DIR", "")
        if not os.path.isfile(os.path.join(self.build, "CPackConfig.cmake")):
            harness.missing(f"no {self.target.name} build to package in "
                            f"{self.build or 'unset'}")
        self.asc = os.environ[f"SAGELOT_{side}_ASC"]
        self.parts = {self.target.exe_name, self.target.asc_name, *DOCUMENTS}

    def run_tool(self, command):
        p = subprocess.run(command, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=240)
        self.assertEqual(p.returncode, 0, p.stdout.decode(errors="replace"))

    def make_package(self):
        """Runs CPack on the build and returns the one archive it made."""
        out = os.path.join(self.dir, "packages")
        self.run_tool([tool("SAGELOT_CPACK"), "--config",
                       os.path.join(self.build, "CPackConfig.cmake"),
                       "-B", out])
        made = [f for f in os.listdir(out)
                if os.path.isfile(os.path.join(out, f))]
        self.assertEqual(len(made), 1, made)
        return os.path.join(out, made[0])

    def sayings(self):
        """Every output a run without arguments may give."""
        with open(self.asc, "rb") as f:
            lines = f.read().split(b"\r\n")
        return {line.replace(b"|", b"\r\n") + b"\r\n" for line in lines}

    def check_folder(self, folder):
        """The folder holds the parts, as built, and the program runs."""
        self.assertEqual(set(os.listdir(folder)), self.parts)
        for name, source in [(self.target.asc_name, self.asc)] + [
                (d, os.path.join(os.environ["SAGELOT_SOURCE_DIR"], "doc", d))
                for d in DOCUMENTS]:
            with open(os.path.join(folder, name), "rb") as f, \
                    open(source, "rb") as g:
                self.assertEqual(f.read(), g.read(), name)
        prog = os.path.join(folder, self.target.exe_name)
        r = self.target.run(prog)
        self.assertEqual(r.status, 0, r)
        self.assertIn(r.out, self.sayings(), r)
        r = self.target.run(prog, ["-?"])
        self.assertEqual((r.status, r.out), (0, test_help.golden()), r)
        if self.target.windows:
            kinds = {t for t, _, _ in test_resources.read_resources(prog)}
            self.assertLessEqual({test_resources.RT_VERSION,
                                  test_resources.RT_GROUP_ICON}, kinds)

    def test_release_package(self):
        archive = self.make_package()
        name = os.path.basename(archive)
        if self.target.windows:
            stem = f"Sagelot32-{VERSION}-win32"
            self.assertEqual(name, stem + ".zip")
            with zipfile.ZipFile(archive) as z:
                members = z.namelist()
                z.extractall(os.path.join(self.dir, "unpacked"))
        else:
            self.assertTrue(name.startswith(f"Sagelot32-{VERSION}-linux-"),
                            name)
            self.assertTrue(name.endswith(".tar.gz"), name)
            stem = name[:-len(".tar.gz")]
            with tarfile.open(archive) as t:
                members = [m.name for m in t.getmembers() if m.isfile()]
                # Refuse links and paths out of the folder where this
                # Python knows how (3.11.4 and later).
                safe = ({"filter": "data"} if hasattr(tarfile, "data_filter")
                        else {})
                t.extractall(os.path.join(self.dir, "unpacked"), **safe)
        self.assertEqual(sorted(members),
                         sorted(f"{stem}/{p}" for p in self.parts))
        self.check_folder(os.path.join(self.dir, "unpacked", stem))

    def test_cmake_install(self):
        prefix = os.path.join(self.dir, "installed")
        self.run_tool([tool("SAGELOT_CMAKE"), "--install", self.build,
                       "--prefix", prefix])
        self.check_folder(prefix)


if __name__ == "__main__":
    harness.main()
