"""The README's first command, scripts/run.sh, on a machine that has a
compiler and CMake but none of what the tests need: it must build the
program alone and run it on the sayings it ships."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness

SOURCE = os.environ.get("SAGELOT_SOURCE_DIR", "")


class RunScript(unittest.TestCase):

    def test_runs_without_the_test_libraries(self):
        if not os.path.exists(os.path.join(SOURCE, ".git")):
            harness.missing("the source tree is no git checkout")
        with tempfile.TemporaryDirectory() as work:
            tree = os.path.join(work, "tree")
            # The committed tree and what is changed in it, not its builds.
            files = subprocess.run(
                ["git", "-C", SOURCE, "ls-files", "-z", "--cached",
                 "--others", "--exclude-standard"],
                check=True, capture_output=True).stdout.split(b"\0")
            for name in filter(None, files):
                name = os.fsdecode(name)
                if not os.path.exists(os.path.join(SOURCE, name)):
                    continue
                os.makedirs(os.path.join(tree, os.path.dirname(name)),
                            exist_ok=True)
                shutil.copy2(os.path.join(SOURCE, name),
                             os.path.join(tree, name))
            # CMake as it behaves where GoogleTest and Google Benchmark are
            # not installed.
            shims = os.path.join(work, "bin")
            os.mkdir(shims)
            cmake = shutil.which("cmake")
            shim = os.path.join(shims, "cmake")
            with open(shim, "w") as f:
                f.write("#!/bin/sh\n"
                        "case \"$1\" in --preset) exec \"" + cmake + "\" \"$@\" "
                        "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "
                        "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON ;; esac\n"
                        "exec \"" + cmake + "\" \"$@\"\n")
            os.chmod(shim, stat.S_IRWXU)
            # As many compilers as the cores this test may use, not the
            # machine's total.
            env = dict(os.environ, PATH=shims + os.pathsep + os.environ["PATH"],
                       CMAKE_BUILD_PARALLEL_LEVEL=str(len(os.sched_getaffinity(0))))
            for run in (["-to:0"], ["-?"]):
                p = subprocess.run([os.path.join(tree, "scripts", "run.sh")] + run,
                                   env=env, capture_output=True, timeout=280)
                self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
                # Linux lines end in LF alone.
                self.assertTrue(p.stdout.endswith(b"\n"), p.stdout)
                self.assertNotIn(b"\r", p.stdout)
            self.assertIn(b"Sagelot32", p.stdout)


if __name__ == "__main__":
    harness.main()
