#!/usr/bin/env python3
"""Makes the package of a build with cpack, looks inside, and runs the
program that it holds.

  CPACK_COMMAND         cpack
  LIBX_MENU_BUILD_DIR   the build tree
  LIBX_MENU             the built program, whose name the package must hold
  LIBX                  the stand-in libx, which the package must leave out
  LIBX_MENU_LAUNCHER    what starts the program (wine for the Windows build)
"""

import os
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

MENU = os.environ["LIBX_MENU"]
LAUNCHER = shlex.split(os.environ.get("LIBX_MENU_LAUNCHER", ""))
LIBX = os.environ["LIBX"]


def open_archive(path):
    if path.endswith(".zip"):
        return zipfile.ZipFile(path)
    return tarfile.open(path)


class TestPackage(unittest.TestCase):
    def test_holds_the_program_and_readme_and_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(
                [os.environ["CPACK_COMMAND"], "-B", folder,
                 "--config", os.path.join(os.environ["LIBX_MENU_BUILD_DIR"], "CPackConfig.cmake")],
                check=True, stdout=subprocess.DEVNULL,
            )
            [archive] = [name for name in os.listdir(folder) if name.endswith((".zip", ".tar.gz"))]
            unpacked = os.path.join(folder, "unpacked")
            with open_archive(os.path.join(folder, archive)) as package:
                package.extractall(unpacked)
            [top] = os.listdir(unpacked)
            files = sorted(os.path.relpath(os.path.join(where, name), os.path.join(unpacked, top))
                           for where, _, names in os.walk(unpacked) for name in names)
            program_name = os.path.basename(MENU)
            self.assertEqual(files, ["README.md", os.path.join("bin", program_name)])

            # The package leaves libx out; beside it, the packaged program runs.
            program = os.path.join(unpacked, top, "bin", program_name)
            shutil.copy(LIBX, os.path.dirname(program))
            result = subprocess.run(LAUNCHER + [program], input=b"1 0\n",
                                    capture_output=True, timeout=20)
        self.assertIn(b"AOpen called", result.stdout)
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    unittest.main()
