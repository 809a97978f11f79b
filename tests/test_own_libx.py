#!/usr/bin/env python3
"""Builds libx-menu through the -own preset against libraries laid out as
vendors ship them, made from the stand-in, and runs what it built once the
library's folder is gone; changes the library between builds.  Wrong
libraries must stop the configure with one message that names the file and
the problem.

  CMAKE_COMMAND, CTEST_COMMAND, CPACK_COMMAND  cmake, ctest and cpack
  LIBX_MENU_SOURCE_DIR          the sources
  LIBX_MENU_PRESET              native-own or windows-own
  LIBX_MENU_LAUNCHER            what starts the program (wine for Windows)
  LIBX                          the stand-in libx
  LIBX_LACKING_AOPEN, LIBX_LACKING_ASAVE   libraries that lack one name
  LIBX_STANDIN_SOURCE           the stand-in's source, to build it elsewhere
  CC, AR                        this build's C compiler and archiver
Linux:    LIBX_VERSIONED (the stand-in as libx.so.1.2.3), STRIP, MINGW_CC
Windows:  LIBX_IMPLIB (the stand-in's import library), HOST_CC, I686_LD,
          LLVM_DLLTOOL
  LIBX_MENU_TEST_LOCALE         when set, a locale such as es_ES.UTF-8 that
                                every case runs in, made with LOCALEDEF
An empty or missing compiler or tool skips the case that needs it, or fails
it under CI.
"""

import os
import shutil
import struct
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
INCLUDE = os.path.join(SOURCE, "include")
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
TIMEOUT = 300


def setUpModule():
    locale = os.environ.get("LIBX_MENU_TEST_LOCALE")
    if not locale:
        return
    language, _, charset = locale.partition(".")
    folder = tempfile.mkdtemp()
    unittest.addModuleCleanup(shutil.rmtree, folder)
    made = run([need("LOCALEDEF"), "-i", language, "-f", charset, os.path.join(folder, locale)])
    if made.returncode != 0:
        words = f"needs the locale {locale}, which localedef cannot make: {said(made)}"
        if os.environ.get("CI"):
            raise AssertionError(f"{words}; CI runs every case")
        raise unittest.SkipTest(words)
    os.environ.update(LOCPATH=folder, LC_ALL=locale)
    os.environ.pop("LANGUAGE", None)


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT, **options)


def environment(**variables):
    """This environment without a LIBX_LIBRARY of its own, and with these."""
    base = {name: value for name, value in os.environ.items() if name != "LIBX_LIBRARY"}
    return dict(base, **variables)


def configure(build, *options, cwd=SOURCE, **variables):
    return run([os.environ["CMAKE_COMMAND"], "-S", SOURCE, "--preset", PRESET, "-B", build,
                *options], cwd=cwd, env=environment(**variables))


def build_tree(build, **variables):
    return run([os.environ["CMAKE_COMMAND"], "--build", build], env=environment(**variables))


def start(build):
    return subprocess.run(LAUNCHER + [os.path.join(build, "bin", PROGRAM)], input=b"1 0\n",
                          capture_output=True, timeout=TIMEOUT)


def said(result):
    """All that a command wrote, its line breaks and wrapping undone."""
    return " ".join((result.stdout + result.stderr).split())


def copy(source, folder, name=None):
    return shutil.copy(source, os.path.join(folder, name or os.path.basename(source)))


def compile_library(folder, name, source, *flags, compiler="CC"):
    """A shared library made from a source by the compiler that the
    environment variable names."""
    library = os.path.join(folder, name)
    subprocess.run([need(compiler), "-shared", "-fPIC", "-DLIBX_BUILDING", "-I", INCLUDE,
                    source, *flags, "-o", library], check=True)
    return library


def compile_standin(folder, name, *flags, compiler="CC"):
    return compile_library(folder, name, os.environ["LIBX_STANDIN_SOURCE"], *flags,
                           compiler=compiler)


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write(text)
    return path


def patch_machine(library, machine):
    """Sets the machine that an ELF or PE header names."""
    with open(library, "r+b") as file:
        header = file.read(64)
        if header.startswith(b"MZ"):
            offset = struct.unpack_from("<I", header, 0x3C)[0] + 4
        else:
            offset = 18
        file.seek(offset)
        file.write(struct.pack("<H", machine))
    return library


def with_companion(folder, core_source=os.environ["LIBX_STANDIN_SOURCE"], core_flags=(),
                   runpath="$ORIGIN"):
    """A libx that calls into a library of its own beside it, the stand-in
    with its names renamed, which on Linux it finds through its RUNPATH."""
    core = "LibXCore.dll" if WINDOWS else "libxcore.so"
    core_path = compile_library(folder, core, core_source, *core_flags,
                                "-DAOpen=xcore_AOpen", "-DASave=xcore_ASave")
    forwarding = os.path.join(FIXTURES, "libx_forwarding.c")
    if WINDOWS:
        return compile_library(folder, "libx.dll", forwarding, core_path), ["libx.dll", core]
    flags = ["-L", folder, "-lxcore"]
    if runpath:
        flags.append(f"-Wl,-rpath,{runpath},--enable-new-dtags")
    return compile_library(folder, "libx.so", forwarding, *flags), ["libx.so", core]


# Layouts: each lays a libx out in a folder and returns what LIBX_LIBRARY
# names, and what must stand beside the program: libx under the name that
# the program asks for, then the libraries that it loads.
def plain(folder):
    return copy(LIBX, folder), [os.path.basename(LIBX)]


def link_chain(folder):
    real = os.path.realpath(os.environ["LIBX_VERSIONED"])
    copy(real, folder, "libx.so.1.2.3")
    os.symlink("libx.so.1.2.3", os.path.join(folder, "libx.so.1"))
    os.symlink("libx.so.1", os.path.join(folder, "libx.so"))
    return os.path.join(folder, "libx.so"), ["libx.so.1"]


def linker_script(folder):
    copy(os.path.realpath(os.environ["LIBX_VERSIONED"]), folder, "libx.so.1")
    return write(folder, "libx.so", "/* GNU ld script */\nINPUT(libx.so.1)\n"), ["libx.so.1"]


def link_from_elsewhere(folder):
    """A link in another folder to a libx that loads a library beside it."""
    vendor = os.path.join(folder, "vendor")
    os.mkdir(vendor)
    library, names = with_companion(vendor)
    os.mkdir(os.path.join(folder, "lib"))
    link = os.path.join(folder, "lib", "libx.so")
    os.symlink(library, link)
    return link, names


def stripped(folder):
    library = copy(LIBX, folder)
    subprocess.run([os.environ["STRIP"], "--strip-all", library], check=True)
    return library, ["libx.so"]


def without_soname(folder):
    return compile_standin(folder, "libx.so"), ["libx.so"]


def upper_case_dll(folder):
    return copy(LIBX, folder, "LIBX.DLL"), ["libx.dll"]


def gnu_import_library(folder):
    copy(LIBX, folder)
    return copy(os.environ["LIBX_IMPLIB"], folder), ["libx.dll"]


def import_library_beside_upper_case_dll(folder):
    copy(LIBX, folder, "LIBX.DLL")
    return copy(os.environ["LIBX_IMPLIB"], folder), ["libx.dll"]


def import_library(folder, dll, *exports, machine="i386:x86-64"):
    """MSVC's kind of import library for a DLL, made by llvm-dlltool."""
    stem = os.path.splitext(dll)[0]
    definitions = write(folder, f"{stem}.def", f"LIBRARY {dll}\nEXPORTS\n" + "\n".join(exports))
    library = os.path.join(folder, f"{stem}.lib")
    subprocess.run([need("LLVM_DLLTOOL"), "-m", machine, "-d", definitions, "-l", library],
                   check=True)
    os.remove(definitions)
    return library


def msvc_import_library(folder):
    copy(LIBX, folder)
    return import_library(folder, "libx.dll", "AOpen", "ASave"), ["libx.dll"]


def needing_visual_cpp_runtime(folder):
    """The stand-in, taking memchr from the Visual C++ runtime."""
    runtime = import_library(folder, "vcruntime140.dll", "memchr")
    finding = write(folder, "find.c", "#include <string.h>\n\n"
                    "void *libx_find(const char *s, size_t n)\n{\n    return memchr(s, 0, n);\n}\n")
    return compile_standin(folder, "libx.dll", finding, runtime), ["libx.dll"]


def archive_names(folder):
    [archive] = [name for name in os.listdir(folder) if name.endswith((".zip", ".tar.gz"))]
    path = os.path.join(folder, archive)
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as package:
            return [os.path.basename(name) for name in package.namelist()]
    with tarfile.open(path) as package:
        return [os.path.basename(name) for name in package.getnames()]


class TestLayouts(unittest.TestCase):
    # what, how the library is laid out, what the case needs, what the
    # configure must warn of.  The first is named in the environment and
    # the second with -D, each by a path relative to where cmake starts,
    # which is not the sources; the others by an absolute path.
    LAYOUTS = [
        ("a plain DLL", plain, None, None),
        ("an import library and its DLL", gnu_import_library, None, None),
        ("MSVC's import library and its DLL", msvc_import_library, "LLVM_DLLTOOL", None),
        ("a DLL named in upper case", upper_case_dll, None, None),
        ("an import library beside LIBX.DLL", import_library_beside_upper_case_dll, None, None),
        ("a DLL that loads a DLL beside it", with_companion, None, None),
        ("a DLL that needs the Visual C++ runtime", needing_visual_cpp_runtime, "LLVM_DLLTOOL",
         "libx.dll needs vcruntime140.dll, part of the Visual C++ runtime, which is not beside it"),
    ] if WINDOWS else [
        ("a plain libx.so", plain, None, None),
        ("a link chain with a SONAME", link_chain, None, None),
        ("a libx.so that loads a library beside it", with_companion, None, None),
        ("a link to such a libx.so from another folder", link_from_elsewhere, None, None),
        ("a stripped libx.so", stripped, None, None),
        ("a libx.so without a SONAME", without_soname, None, None),
        ("a linker script", linker_script, None, None),
    ]

    def assert_beside_program(self, build, names):
        folder = os.path.join(build, "bin")
        self.assertEqual(sorted(os.listdir(folder)), sorted([PROGRAM] + names))
        for name in names:
            self.assertFalse(os.path.islink(os.path.join(folder, name)), name)

    def test_builds_and_runs_once_the_library_is_gone(self):
        for index, (what, lay_out, needs, warning) in enumerate(self.LAYOUTS):
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                if needs:
                    need(needs)
                installed = os.path.join(work, "installed")
                os.mkdir(installed)
                library, names = lay_out(installed)
                build = os.path.join(work, "build")
                relative = os.path.relpath(library, work)
                if index == 0:
                    configured = configure(build, "-DLIBX_MENU_PACKAGE_LIBX=ON", cwd=work,
                                           LIBX_LIBRARY=relative)
                elif index == 1:
                    configured = configure(build, f"-DLIBX_LIBRARY={relative}",
                                           "-DLIBX_MENU_PACKAGE_LIBX=ON", cwd=work)
                else:
                    configured = configure(build, f"-DLIBX_LIBRARY={library}",
                                           "-DLIBX_MENU_PACKAGE_LIBX=ON")
                self.assertEqual(configured.returncode, 0, configured.stderr)
                if warning:
                    self.assertIn(warning, said(configured))
                built = build_tree(build)
                self.assertEqual(built.returncode, 0, said(built))
                self.assert_beside_program(build, names)

                # The next build notices that the original is gone, and
                # goes on with the copies.
                shutil.rmtree(installed)
                gone = f"{library} is gone"
                built = build_tree(build)
                self.assertEqual(built.returncode, 0, said(built))
                self.assertIn(gone, said(built))
                self.assertNotIn(gone, said(build_tree(build)))
                self.assert_beside_program(build, names)
                result = start(build)
                self.assertEqual(result.stdout, PROMPT + OPENED + PROMPT, result.stderr)
                self.assertEqual(result.returncode, 1)

                # Its own checks pass without calling the library.
                log = os.path.join(work, "calls.log")
                checked = run([os.environ["CTEST_COMMAND"], "--test-dir", build,
                               "--output-on-failure", "--no-tests=error"],
                              env=environment(LIBX_STANDIN_LOG=log))
                self.assertEqual(checked.returncode, 0, said(checked))
                self.assertIn(gone, said(checked))
                self.assertFalse(os.path.exists(log), "the checks called the library")

                # Its package holds that libx and what it loads beside the
                # program.
                packages = os.path.join(work, "packages")
                packed = run([os.environ["CPACK_COMMAND"], "-B", packages,
                              "--config", os.path.join(build, "CPackConfig.cmake")])
                self.assertEqual(packed.returncode, 0, said(packed))
                self.assertIn(gone, said(packed))
                for name in names:
                    self.assertIn(name, archive_names(packages))

    def test_a_change_is_checked_and_copied_again(self):
        with tempfile.TemporaryDirectory() as work:
            build = os.path.join(work, "build")
            folders = [os.path.join(work, name) for name in ("first", "second", "third")]
            for folder in folders:
                os.mkdir(folder)
            first, first_names = (gnu_import_library if WINDOWS else link_chain)(folders[0])
            second, second_names = with_companion(folders[1])
            third, third_names = plain(folders[2])

            # A new value with -D is taken before a new one in the
            # environment, which is not taken later on either.
            taken = configure(build, LIBX_LIBRARY=first)
            self.assertEqual(taken.returncode, 0, taken.stderr)
            self.assertEqual(build_tree(build).returncode, 0)
            self.assert_beside_program(build, first_names)
            taken = configure(build, f"-DLIBX_LIBRARY={second}", LIBX_LIBRARY=third)
            self.assertEqual(taken.returncode, 0, taken.stderr)
            self.assertEqual(build_tree(build, LIBX_LIBRARY=third).returncode, 0)
            self.assert_beside_program(build, second_names)
            self.assertEqual(start(build).stdout, PROMPT + OPENED + PROMPT)

            # Replaced by one that lacks ASave, it stops the next build,
            # and no copy of the old one is left to run.
            copy(os.environ["LIBX_LACKING_ASAVE"], folders[1], os.path.basename(second))
            built = build_tree(build, LIBX_LIBRARY=third)
            self.assertNotEqual(built.returncode, 0)
            self.assertIn(f"LIBX_LIBRARY: {second}: lacks ASave", said(built))
            self.assert_beside_program(build, [])
            self.assertEqual(start(build).stdout, b"")

            # Another value in the environment is taken, relative to where
            # cmake starts.
            taken = configure(build, cwd=work, LIBX_LIBRARY=os.path.relpath(third, work))
            self.assertEqual(taken.returncode, 0, taken.stderr)
            self.assertEqual(build_tree(build).returncode, 0)
            self.assert_beside_program(build, third_names)
            self.assertEqual(start(build).stdout, PROMPT + OPENED + PROMPT)

            # Gone, and then back in a new folder, changed: that is noticed too.
            shutil.rmtree(folders[2])
            self.assertEqual(build_tree(build).returncode, 0)
            self.assert_beside_program(build, third_names)
            os.mkdir(folders[2])
            copy(os.environ["LIBX_LACKING_ASAVE"], folders[2], os.path.basename(third))
            built = build_tree(build)
            self.assertIn(f"LIBX_LIBRARY: {third}: lacks ASave", said(built))
            self.assert_beside_program(build, [])

    def test_load_check_shows_the_loaders_words(self):
        with tempfile.TemporaryDirectory() as work:
            library, [_, core] = with_companion(work)
            build = os.path.join(work, "build")
            self.assertEqual(configure(build, f"-DLIBX_LIBRARY={library}").returncode, 0)
            self.assertEqual(build_tree(build).returncode, 0)
            # Not found beside the program, where the loader looks, even
            # though LD_LIBRARY_PATH leads to the original.
            os.remove(os.path.join(build, "bin", core))
            checked = run([os.environ["CTEST_COMMAND"], "--test-dir", build,
                           "--output-on-failure", "-R", "starts"],
                          env=environment(LD_LIBRARY_PATH=work))
            self.assertNotEqual(checked.returncode, 0)
            words = (f"cannot start: {core}, which {os.path.basename(library)} needs, was not found"
                     if WINDOWS else f"error while loading shared libraries: {core}")
            self.assertIn(words, checked.stdout)

    @unittest.skipUnless(WINDOWS, "import libraries are Windows'")
    def test_import_library_alone_says_where_the_dll_goes(self):
        with tempfile.TemporaryDirectory() as work:
            library, names = gnu_import_library(work)
            build = os.path.join(work, "build")
            configured = configure(build, f"-DLIBX_LIBRARY={library}")
            self.assertEqual(configured.returncode, 0, configured.stderr)
            self.assertEqual(build_tree(build).returncode, 0)
            self.assert_beside_program(build, names)

            # Its DLL goes, and so does the copy of it.
            os.remove(os.path.join(work, "libx.dll"))
            built = build_tree(build)
            self.assertEqual(built.returncode, 0, said(built))
            self.assertIn("libx.dll is not beside", said(built))
            self.assert_beside_program(build, [])
            checked = run([os.environ["CTEST_COMMAND"], "--test-dir", build,
                           "--output-on-failure"])
            self.assertNotEqual(checked.returncode, 0)
            self.assertIn("libx.dll is not beside the program", checked.stdout)

            # Back beside it, it is copied again at the next build.
            copy(LIBX, work)
            self.assertEqual(build_tree(build).returncode, 0)
            self.assert_beside_program(build, names)


# Wrong libraries: each is made in a folder and named by its path.
def text_file(folder):
    return write(folder, "libx.dll" if WINDOWS else "libx.so", "not a library\n")


def folder_named_libx(folder):
    library = os.path.join(folder, "libx.dll" if WINDOWS else "libx.so")
    os.mkdir(library)
    return library


def static_archive(folder):
    code = os.path.join(folder, "libx.o")
    subprocess.run([os.environ["CC"], "-c", "-DLIBX_BUILDING", "-I", INCLUDE,
                    os.environ["LIBX_STANDIN_SOURCE"], "-o", code], check=True)
    library = os.path.join(folder, "libx.a")
    subprocess.run([os.environ["AR"], "rcs", library, code], check=True)
    return library


def prefix_only(folder):
    return compile_library(folder, "libx.dll" if WINDOWS else "libx.so",
                           os.path.join(FIXTURES, "libx_lacking.c"), "-DAOpen=AOpenEx")


def dll_for_linux(folder):
    return compile_standin(folder, "libx.dll", compiler="MINGW_CC")


def elf_for_windows(folder):
    return compile_standin(folder, "libx.so", compiler="HOST_CC")


def elf_32_bit(folder):
    return compile_library(folder, "libx.so", os.path.join(FIXTURES, "libx_lacking.c"),
                           "-m32", "-nostdlib")


def dll_32_bit(folder, name="libx.dll"):
    code = os.path.join(folder, "libx.o")
    subprocess.run([os.environ["CC"], "-m32", "-c", "-DLIBX_BUILDING", "-I", INCLUDE,
                    os.path.join(FIXTURES, "libx_lacking.c"), "-o", code], check=True)
    library = os.path.join(folder, name)
    subprocess.run([need("I686_LD"), "--dll", "-e", "0", code, "-o", library], check=True)
    os.remove(code)
    return library


def for_arm64(folder):
    return patch_machine(copy(LIBX, folder), 0xAA64 if WINDOWS else 183)


def old_versions_only(folder):
    source = write(folder, "libx.c", "void AOpen_old(void) {}\nvoid ASave_old(void) {}\n"
                   '__asm__(".symver AOpen_old,AOpen@LIBX_0.9");\n'
                   '__asm__(".symver ASave_old,ASave@LIBX_0.9");\n')
    script = write(folder, "libx.map", "LIBX_0.9 { global: AOpen; ASave; local: *; };\n")
    return compile_library(folder, "libx.so", source, f"-Wl,--version-script,{script}")


def unfollowed_linker_script(folder):
    return write(folder, "libx.so", "/* GNU ld script */\nINPUT(libx.so.1)\n")


def companion_missing(folder):
    library, [_, core] = with_companion(folder)
    os.remove(os.path.join(folder, core))
    return library


def companion_off_runpath(folder):
    return with_companion(folder, runpath=None)[0]


def companion_on_absolute_runpath(folder):
    return with_companion(folder, runpath=folder)[0]


def companion_lacking_a_name(folder):
    source = os.path.join(FIXTURES, "libx_lacking.c")
    return with_companion(folder, source, ["-DLACKS_ASAVE"])[0]


def import_library_32_bit(folder):
    return import_library(folder, "libx.dll", "AOpen", "ASave", machine="i386")


def import_library_lacking_asave(folder):
    return import_library(folder, "libx.dll", "AOpen")


def import_library_beside_32_bit_dll(folder):
    dll_32_bit(folder)
    return copy(os.environ["LIBX_IMPLIB"], folder)


def import_library_beside_dll_lacking_asave(folder):
    copy(os.environ["LIBX_LACKING_ASAVE"], folder)
    return copy(os.environ["LIBX_IMPLIB"], folder)


def lacking(name):
    return lambda folder: copy(os.environ[f"LIBX_LACKING_{name.upper()}"], folder)


class TestWrongLibraries(unittest.TestCase):
    # what, how it is made, the words the message must hold right after
    # the file's name ({folder} for the folder it is made in) and any it
    # must hold further on, what the case needs
    CASES = [
        ("no such file", lambda folder: os.path.join(folder, "nowhere", "libx.so"),
         "no such file", None),
        ("a folder", folder_named_libx, "a folder, not a library", None),
        ("a text file", text_file,
         "not a shared library or import library" if WINDOWS else "not a shared library", None),
        ("a library that lacks ASave", lacking("ASave"), "lacks ASave", None),
        ("a library that lacks AOpen", lacking("AOpen"), "lacks AOpen", None),
        ("a library with AOpenEx, not AOpen", prefix_only,
         "lacks AOpen, which libx-menu calls (it has AOpenEx)", None),
        ("a static archive", static_archive, "a static archive", None),
        ("an ARM64 library", for_arm64,
         "a DLL for 64-bit ARM64, not for 64-bit x86-64" if WINDOWS
         else "a library for 64-bit aarch64, not for 64-bit x86-64", None),
        ("a library whose own library is missing", companion_missing,
         "libxcore.dll, which libx.dll needs, is not beside it" if WINDOWS
         else "libxcore.so, which libx.so needs, is found neither on its RUNPATH", None),
    ] + ([
        ("a Linux library", elf_for_windows, "an ELF library, for Linux", "HOST_CC"),
        ("a 32-bit DLL", dll_32_bit, "a DLL for 32-bit i386, not for 64-bit x86-64", "I686_LD"),
        ("a 32-bit import library", import_library_32_bit,
         "an import library for 32-bit i386", "LLVM_DLLTOOL"),
        ("an import library that lacks ASave", import_library_lacking_asave, "lacks ASave",
         "LLVM_DLLTOOL"),
        ("an import library beside a 32-bit DLL", import_library_beside_32_bit_dll,
         "its DLL {folder}/libx.dll: a DLL for 32-bit i386", "I686_LD"),
        ("an import library beside a DLL that lacks ASave",
         import_library_beside_dll_lacking_asave, "its DLL {folder}/libx.dll: lacks ASave",
         None),
    ] if WINDOWS else [
        ("a Windows DLL", dll_for_linux, "a Windows library", "MINGW_CC"),
        ("a 32-bit library", elf_32_bit, "a library for 32-bit i386, not for 64-bit x86-64",
         None),
        ("names only in non-default versions", old_versions_only,
         "has AOpen and ASave only as a non-default version (AOpen@LIBX_0.9, ASave@LIBX_0.9)",
         None),
        ("a linker script whose library is missing", unfollowed_linker_script,
         "a linker script that names libx.so.1, which is not at {folder}/libx.so.1", None),
        ("a library beside it that it does not look for", companion_off_runpath,
         "libxcore.so, which libx.so needs, lies beside it, but the loader does not look there",
         None),
        ("a library beside it that it finds by an absolute path", companion_on_absolute_runpath,
         "libxcore.so, which libx.so needs, is found at {folder}/libxcore.so through the RUNPATH",
         None),
        ("a library beside it that lacks a name it needs", companion_lacking_a_name,
         ("cannot link against it:", "undefined reference to `xcore_ASave'"), None),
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
                first, *more = (words,) if isinstance(words, str) else words
                self.assertIn(f"LIBX_LIBRARY: {library}: {first.format(folder=work)}", message)
                for later in more:
                    self.assertIn(later, message)
                self.assertEqual(message.count("CMake Error"), 1, result.stderr)
                self.assertNotIn("build stopped", message)

    def test_stand_in_preset_points_to_the_own_one_and_recovers(self):
        stand_in = PRESET.removesuffix("-own")
        with tempfile.TemporaryDirectory() as work:
            build = os.path.join(work, "build")
            library, _ = with_companion(work)
            self.assertEqual(configure(build, f"-DLIBX_LIBRARY={library}").returncode, 0)
            command = [os.environ["CMAKE_COMMAND"], "--preset", stand_in, "-B", build]
            mistaken = run(command + [f"-DLIBX_LIBRARY={LIBX}"], cwd=SOURCE, env=environment())
            self.assertNotEqual(mistaken.returncode, 0)
            self.assertIn(f"cmake --preset {PRESET}", " ".join(mistaken.stderr.split()))
            again = run(command, cwd=SOURCE, env=environment())
            self.assertEqual(again.returncode, 0, again.stderr)
            # Nothing copied for the own libx is left to pass for the stand-in.
            self.assertEqual(os.listdir(os.path.join(build, "bin")), [])


if __name__ == "__main__":
    unittest.main()
