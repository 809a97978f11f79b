#!/usr/bin/env python3
"""Makes the package of a build with cpack, looks inside, and runs the
program that it holds.

  CPACK_COMMAND         cpack
  LIBX_MENU_BUILD_DIR   the build tree
  LIBX_MENU_SOURCE_DIR  the sources, whose last commit dates the entries
  LIBX_MENU             the built program, whose name the package must hold
  LIBX                  the stand-in libx, which the package must leave out
  LIBX_MENU_LAUNCHER    what starts the program (wine for the Windows build)
  READELF, LLVM_READOBJ what reads a program's symbol table
"""

import calendar
import os
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest
import zipfile

from harness import LAUNCHER

MENU = os.environ["LIBX_MENU"]
LIBX = os.environ["LIBX"]
WINDOWS = MENU.endswith(".exe")


def pack(folder, **environment):
    """Packs the build into folder; returns the archive's path."""
    base = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    subprocess.run(
        [os.environ["CPACK_COMMAND"], "-B", folder,
         "--config", os.path.join(os.environ["LIBX_MENU_BUILD_DIR"], "CPackConfig.cmake")],
        check=True, stdout=subprocess.DEVNULL, env=dict(base, **environment),
    )
    [archive] = [name for name in os.listdir(folder) if name.endswith((".zip", ".tar.gz"))]
    return os.path.join(folder, archive)


def entries(archive):
    """Each entry's name, time (seconds since 1970, UTC), owner and mode."""
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as package:
            return [(info.filename, calendar.timegm(info.date_time + (0, 0, -1)), None,
                     info.external_attr >> 16) for info in package.infolist()]
    with tarfile.open(archive) as package:
        return [(info.name, info.mtime, (info.uid, info.gid), info.mode)
                for info in package.getmembers()]


def unpack(archive, folder):
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as package:
            package.extractall(folder)
    else:
        with tarfile.open(archive) as package:
            package.extractall(folder)
    [top] = os.listdir(folder)
    return os.path.join(folder, top)


def is_stripped(program):
    if WINDOWS:
        headers = subprocess.run([os.environ["LLVM_READOBJ"], "--file-headers", program],
                                 capture_output=True, text=True, check=True).stdout
        return "SymbolCount: 0\n" in headers
    sections = subprocess.run([os.environ["READELF"], "--section-headers", program],
                              capture_output=True, text=True, check=True).stdout
    return ".symtab" not in sections


class TestPackage(unittest.TestCase):
    def test_holds_the_program_and_readme_and_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            archive = pack(folder)
            top = unpack(archive, os.path.join(folder, "unpacked"))
            files = sorted(os.path.relpath(os.path.join(where, name), top)
                           for where, _, names in os.walk(top) for name in names)
            program_name = os.path.basename(MENU)
            self.assertEqual(files, ["README.md", os.path.join("bin", program_name)])

            # The package leaves libx out; beside it, the packaged program runs.
            program = os.path.join(top, "bin", program_name)
            self.assertTrue(is_stripped(program), "the packaged program keeps its symbols")
            shutil.copy(LIBX, os.path.dirname(program))
            result = subprocess.run(LAUNCHER + [program], input=b"1 0\n",
                                    capture_output=True, timeout=20)
        self.assertIn(b"AOpen called", result.stdout)
        self.assertEqual(result.returncode, 1)

    def test_checksum_file_checks(self):
        with tempfile.TemporaryDirectory() as folder:
            archive = pack(folder)
            checked = subprocess.run(["sha256sum", "-c", os.path.basename(archive) + ".sha256"],
                                     cwd=folder, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


class TestReproducible(unittest.TestCase):
    def test_two_packings_give_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            one = pack(first)
            # Built at another time, and packed at another, in another time
            # zone: a second on, so that any clock read shows.
            time.sleep(1.1)
            built = os.stat(MENU)
            try:
                os.utime(MENU, (built.st_atime - 3600, built.st_mtime - 3600))
                other = pack(second, TZ="Asia/Tokyo")
            finally:
                os.utime(MENU, ns=(built.st_atime_ns, built.st_mtime_ns))
            with open(one, "rb") as a, open(other, "rb") as b:
                self.assertTrue(a.read() == b.read(), "the two packings differ")

    def test_entries_carry_the_commit_time_and_root_as_owner(self):
        commit = subprocess.run(
            ["git", "-C", os.environ["LIBX_MENU_SOURCE_DIR"], "log", "-1", "--format=%ct"],
            capture_output=True, text=True)
        # Sources without git history get 2000-01-01 UTC.
        commit_time = int(commit.stdout) if commit.returncode == 0 else 946684800
        for environment, epoch in [({}, commit_time), ({"SOURCE_DATE_EPOCH": "1700000000"},
                                                       1700000000)]:
            with self.subTest(**environment), tempfile.TemporaryDirectory() as folder:
                for name, mtime, owner, mode in entries(pack(folder, **environment)):
                    # A zip holds times to two seconds.
                    self.assertLessEqual(epoch - mtime, 1 if WINDOWS else 0, name)
                    self.assertGreaterEqual(epoch - mtime, 0, name)
                    self.assertIn(owner, [None, (0, 0)], name)
                    self.assertIn(mode & 0o777, [0o644, 0o755], name)


if __name__ == "__main__":
    unittest.main()
