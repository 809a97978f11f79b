#!/usr/bin/env python3
"""Builds libx-menu through the -own preset against libraries laid out as
users have them, made from the stand-in, and runs what it built once the
library's folder is gone.  Wrong libraries must stop the configure with one
message that names the file and the problem.

  CMAKE_COMMAND, CTEST_COMMAND, CPACK_COMMAND  cmake, ctest and cpack
  LIBX_MENU_SOURCE_DIR          the sources
  LIBX_MENU_PRESET              native-own or windows-own
  LIBX_MENU_LAUNCHER            what starts the program (wine for Windows)
  LIBX                          the stand-in libx
  LIBX_LACKING_AOPEN, LIBX_LACKING_ASAVE   libraries that lack one name
  LIBX_STANDIN_SOURCE           the stand-in's source, to build it elsewhere
Linux:    LIBX_VERSIONED (the stand-in as libx.so.1.2.3), MINGW_CC
Windows:  LIBX_IMPLIB (the stand-in's import library), CC (the cross
          compiler), HOST_CC, I686_LD, LLVM_DLLTOOL
An empty or missing compiler or tool skips the case that needs it, or fails
it under CI.
"""

import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

from harness import LAUNCHER, PROMPT, line_end, need

PRESET = os.environ["LIBX_MENU_PRESET"]
SOURCE = os.environ["LIBX_MENU_SOURCE_DIR"]
LIBX = os.environ["LIBX"]
WINDOWS = PRESET.startswith("windows")
PROGRAM = "libx-menu.exe" if WINDOWS else "libx-menu"
OPENED = b"AOpen called" + line_end(WINDOWS)
TIMEOUT = 300


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT, **options)


def configure(build, *options):
    return run([os.environ["CMAKE_COMMAND"], "--preset", PRESET, "-B", build, *options],
               cwd=SOURCE)


def copy(source, folder, name=None):
    return shutil.copy(source, os.path.join(folder, name or os.path.basename(source)))


def compile_standin(folder, compiler, name, *flags):
    """The stand-in, built by another compiler than this build's."""
    library = os.path.join(folder, name)
    subprocess.run([compiler, "-shared", "-fPIC", "-DLIBX_BUILDING", *flags,
                    "-I", os.path.join(SOURCE, "include"), os.environ["LIBX_STANDIN_SOURCE"],
                    "-o", library], check=True)
    return library


# Layouts: each lays a libx out in a folder and returns what LIBX_LIBRARY
# names, and the name under which the program must find libx.
def plain(folder):
    return copy(LIBX, folder), os.path.basename(LIBX)


def link_chain(folder):
    real = os.path.realpath(os.environ["LIBX_VERSIONED"])
    copy(real, folder, "libx.so.1.2.3")
    os.symlink("libx.so.1.2.3", os.path.join(folder, "libx.so.1"))
    os.symlink("libx.so.1", os.path.join(folder, "libx.so"))
    return os.path.join(folder, "libx.so"), "libx.so.1"


def upper_case_dll(folder):
    return copy(LIBX, folder, "LIBX.DLL"), "libx.dll"


def gnu_import_library(folder):
    copy(LIBX, folder)
    return copy(os.environ["LIBX_IMPLIB"], folder), "libx.dll"


def msvc_import_library(folder):
    copy(LIBX, folder)
    definitions = os.path.join(folder, "libx.def")
    with open(definitions, "w") as file:
        file.write("LIBRARY libx.dll\nEXPORTS\nAOpen\nASave\n")
    library = os.path.join(folder, "libx.lib")
    subprocess.run([os.environ["LLVM_DLLTOOL"], "-m", "i386:x86-64", "-d", definitions,
                    "-l", library], check=True)
    os.remove(definitions)
    return library, "libx.dll"


def archive_names(folder):
    [archive] = [name for name in os.listdir(folder) if name.endswith((".zip", ".tar.gz"))]
    path = os.path.join(folder, archive)
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as package:
            return [os.path.basename(name) for name in package.namelist()]
    with tarfile.open(path) as package:
        return [os.path.basename(name) for name in package.getnames()]


class TestLayouts(unittest.TestCase):
    # what, how the library is laid out, what the case needs; the first
    # names the library in the environment, the others with -D
    LAYOUTS = [
        ("a plain DLL", plain, None),
        ("an import library and its DLL", gnu_import_library, None),
        ("MSVC's import library and its DLL", msvc_import_library, "LLVM_DLLTOOL"),
        ("a DLL named in upper case", upper_case_dll, None),
    ] if WINDOWS else [
        ("a plain libx.so", plain, None),
        ("a link chain with a SONAME", link_chain, None),
    ]

    def test_builds_and_runs_once_the_library_is_gone(self):
        for index, (what, lay_out, needs) in enumerate(self.LAYOUTS):
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                if needs:
                    need(needs)
                installed = os.path.join(work, "installed")
                os.mkdir(installed)
                library, name = lay_out(installed)
                build = os.path.join(work, "build")
                if index == 0:
                    os.environ["LIBX_LIBRARY"] = library
                    try:
                        configured = configure(build, "-DLIBX_MENU_PACKAGE_LIBX=ON")
                    finally:
                        del os.environ["LIBX_LIBRARY"]
                else:
                    configured = configure(build, f"-DLIBX_LIBRARY={library}",
                                           "-DLIBX_MENU_PACKAGE_LIBX=ON")
                self.assertEqual(configured.returncode, 0, configured.stderr)
                built = run([os.environ["CMAKE_COMMAND"], "--build", build])
                self.assertEqual(built.returncode, 0, built.stdout)
                shutil.rmtree(installed)

                beside = os.path.join(build, "bin", name)
                self.assertTrue(os.path.isfile(beside) and not os.path.islink(beside), beside)
                program = os.path.join(build, "bin", PROGRAM)
                result = subprocess.run(LAUNCHER + [program], input=b"1 0\n",
                                        capture_output=True, timeout=TIMEOUT)
                self.assertEqual(result.stdout, PROMPT + OPENED + PROMPT)
                self.assertEqual(result.returncode, 1)

                # Its own checks pass without calling the library.
                log = os.path.join(work, "calls.log")
                checked = run([os.environ["CTEST_COMMAND"], "--test-dir", build,
                               "--output-on-failure", "--no-tests=error"],
                              env=dict(os.environ, LIBX_STANDIN_LOG=log))
                self.assertEqual(checked.returncode, 0, checked.stdout)
                self.assertFalse(os.path.exists(log), "the checks called the library")

                # Its package holds that libx beside the program.
                packages = os.path.join(work, "packages")
                packed = run([os.environ["CPACK_COMMAND"], "-B", packages,
                              "--config", os.path.join(build, "CPackConfig.cmake")])
                self.assertEqual(packed.returncode, 0, packed.stdout + packed.stderr)
                self.assertIn(name, archive_names(packages))

    @unittest.skipUnless(WINDOWS, "import libraries are Windows'")
    def test_import_library_alone_says_where_the_dll_goes(self):
        with tempfile.TemporaryDirectory() as work:
            library = copy(os.environ["LIBX_IMPLIB"], work)
            build = os.path.join(work, "build")
            configured = configure(build, f"-DLIBX_LIBRARY={library}")
            self.assertEqual(configured.returncode, 0, configured.stderr)
            self.assertIn("libx.dll is not beside", " ".join(configured.stderr.split()))
            run([os.environ["CMAKE_COMMAND"], "--build", build])
            checked = run([os.environ["CTEST_COMMAND"], "--test-dir", build,
                           "--output-on-failure"])
            self.assertNotEqual(checked.returncode, 0)
            self.assertIn("libx.dll is not beside the program", checked.stdout)


# Wrong libraries: each is made in a folder and named by its path.
def text_file(folder):
    library = os.path.join(folder, "libx.dll" if WINDOWS else "libx.so")
    with open(library, "w") as file:
        file.write("not a library\n")
    return library


def dll_for_linux(folder):
    return compile_standin(folder, os.environ["MINGW_CC"], "libx.dll")


def elf_for_windows(folder):
    return compile_standin(folder, os.environ["HOST_CC"], "libx.so")


def dll_32_bit(folder):
    code = os.path.join(folder, "libx.o")
    subprocess.run([os.environ["CC"], "-m32", "-c", "-DLIBX_BUILDING",
                    "-I", os.path.join(SOURCE, "include"),
                    os.path.join(SOURCE, "tests", "fixtures", "libx_lacking.c"), "-o", code],
                   check=True)
    library = os.path.join(folder, "libx.dll")
    subprocess.run([os.environ["I686_LD"], "--dll", "-e", "0", code, "-o", library], check=True)
    return library


def lacking(name):
    return lambda folder: copy(os.environ[f"LIBX_LACKING_{name.upper()}"], folder)


class TestWrongLibraries(unittest.TestCase):
    # what, how it is made, the words the message must hold, what it needs
    CASES = [
        ("no such file", lambda folder: os.path.join(folder, "nowhere", "libx.so"),
         "no such file", None),
        ("a text file", text_file,
         "not a shared library or import library" if WINDOWS else "not a shared library", None),
        ("a library that lacks ASave", lacking("ASave"), "lacks ASave", None),
        ("a library that lacks AOpen", lacking("AOpen"), "lacks AOpen", None),
    ] + ([
        ("a Linux library", elf_for_windows, "an ELF library, for Linux", "HOST_CC"),
        ("a 32-bit DLL", dll_32_bit, "a DLL for pei-i386, not for 64-bit x86-64", "I686_LD"),
    ] if WINDOWS else [
        ("a Windows DLL", dll_for_linux, "a Windows library", "MINGW_CC"),
    ])

    def test_stop_the_configure_with_one_plain_message(self):
        for what, make, words, needs in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                if needs:
                    need(needs)
                library = make(work)
                result = configure(os.path.join(work, "build"), f"-DLIBX_LIBRARY={library}")
                self.assertNotEqual(result.returncode, 0)
                message = " ".join(result.stderr.split())
                self.assertIn(f"LIBX_LIBRARY: {library}: {words}", message)
                self.assertEqual(message.count("CMake Error"), 1, result.stderr)

    def test_stand_in_preset_points_to_the_own_one_and_recovers(self):
        stand_in = PRESET.removesuffix("-own")
        with tempfile.TemporaryDirectory() as work:
            build = os.path.join(work, "build")
            command = [os.environ["CMAKE_COMMAND"], "--preset", stand_in, "-B", build]
            mistaken = run(command + [f"-DLIBX_LIBRARY={LIBX}"], cwd=SOURCE)
            self.assertNotEqual(mistaken.returncode, 0)
            self.assertIn(f"cmake --preset {PRESET}", " ".join(mistaken.stderr.split()))
            again = run(command, cwd=SOURCE)
            self.assertEqual(again.returncode, 0, again.stderr)


if __name__ == "__main__":
    unittest.main()
