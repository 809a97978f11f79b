#!/usr/bin/env python3
"""Builds libx-menu through the -own preset against libraries laid out as
vendors ship them, made from the stand-in, and runs what it built once the
library's folder is gone; changes the library between builds.  Wrong
libraries must stop the configure with one message that names the file and
the problem.
The cases run in the locale that LIBX_MENU_TEST_LOCALE names, when it is
set, made with localedef.  A missing compiler or tool skips the case that
needs it, or fails it under CI.
"""

import os
import pwd
import re
import shutil
import struct
import subprocess
import tarfile
import tempfile
import unittest
import unittest.mock
import zipfile

from harness import (LAUNCHER, MACHINES, PROMPT, SETTINGS, c_compiler, line_end, main, need,
                     need_command, not_here, only_for, share)

PRESET = SETTINGS["LIBX_MENU_BUILD"] + "-own"
SOURCE = SETTINGS["LIBX_MENU_SOURCE_DIR"]
STANDIN_SOURCE = os.path.join(SOURCE, "libx-standin", "libx.c")
LIBX = SETTINGS["LIBX_STANDIN"]
MACHINE = MACHINES[SETTINGS["LIBX_MENU_BUILD"]]
WINDOWS = MACHINE["system"] == "Windows"
PROGRAM = "libx-menu.exe" if WINDOWS else "libx-menu"
OPENED = b"AOpen called" + line_end(WINDOWS)
INCLUDE = os.path.join(SOURCE, "include")
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
TIMEOUT = 300
# The machine of this build, and on Windows that of the other word size and
# its preset.
OURS = MACHINE["machine"]
OTHER, OTHER_PRESET = next(((row["machine"], f"{preset}-own") for preset, row in MACHINES.items()
                            if WINDOWS and row["system"] == "Windows" and row["machine"] != OURS),
                           (None, None))
# llvm-dlltool's -m for each.
DLLTOOL_MACHINES = {"64-bit x86-64": "i386:x86-64", "32-bit x86": "i386"}
# What a program built against a libx may grow by, over one built against
# the stand-in: a longer name, a page of alignment.
GROWTH = 16 * 1024


def setUpModule():
    locale = os.environ.get("LIBX_MENU_TEST_LOCALE")
    if not locale:
        return
    language, _, charset = locale.partition(".")
    folder = tempfile.mkdtemp()
    unittest.addModuleCleanup(shutil.rmtree, folder)
    made = run([need("LOCALEDEF"), "-i", language, "-f", charset, os.path.join(folder, locale)])
    if made.returncode != 0:
        raise unittest.SkipTest(f"needs the locale {locale}, which localedef cannot make: "
                                f"{said(made)}")
    os.environ.update(LOCPATH=folder, LC_ALL=locale)
    os.environ.pop("LANGUAGE", None)


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT, **options)


def environment(**variables):
    """This environment without a LIBX_LIBRARY of its own, with this build's
    compilers for a new tree's configure, and with these."""
    base = {name: value for name, value in os.environ.items() if name != "LIBX_LIBRARY"}
    return {**base, "CC": SETTINGS["CC"], "CXX": SETTINGS["CXX"], **variables}


def configure(build, *options, cwd=SOURCE, **variables):
    return run([SETTINGS["CMAKE_COMMAND"], "-S", SOURCE, "--preset", PRESET, "-B", build,
                *options], cwd=cwd, env=environment(**variables))


def build_tree(build, **variables):
    return run([SETTINGS["CMAKE_COMMAND"], "--build", build], env=environment(**variables))


def start(build, configuration=""):
    """Starts the program from the folder above its build, as a user might."""
    return subprocess.run(LAUNCHER + [os.path.join(build, "bin", configuration, PROGRAM)],
                          input=b"1 0\n", capture_output=True, timeout=TIMEOUT,
                          cwd=os.path.dirname(build))


def said(result):
    """All that a command wrote, its line breaks and wrapping undone."""
    return " ".join((result.stdout + result.stderr).split())


def copy(source, folder, name=None):
    return shutil.copy(source, os.path.join(folder, name or os.path.basename(source)))


def compile_library(folder, name, source, *flags, compiler="CC"):
    """A shared library made from a source by the compiler that the setting
    names, or that a path names."""
    library = os.path.join(folder, name)
    compiler = compiler if os.path.isabs(compiler) else need(compiler)
    subprocess.run([compiler, "-shared", "-fPIC", "-DLIBX_BUILDING", "-I", INCLUDE,
                    source, *flags, "-o", library], check=True)
    return library


def compile_standin(folder, name, *flags, compiler="CC"):
    return compile_library(folder, name, STANDIN_SOURCE, *flags,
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


def with_companion(folder, core_source=STANDIN_SOURCE, core_flags=(),
                   runpath="$ORIGIN", core_folder=None, core=None, flags=()):
    """A libx that calls into a library of its own, the stand-in with its
    names renamed, beside it or in `core_folder`; on Linux it finds that
    library through its RUNPATH, if it has one."""
    core = core or ("LibXCore.dll" if WINDOWS else "libxcore.so")
    core_path = compile_library(core_folder or folder, core, core_source, *core_flags,
                                "-DAOpen=xcore_AOpen", "-DASave=xcore_ASave")
    forwarding = os.path.join(FIXTURES, "libx_forwarding.c")
    if WINDOWS:
        return (compile_library(folder, "libx.dll", forwarding, core_path, *flags),
                ["libx.dll", core])
    flags = [*flags, "-L", os.path.dirname(core_path), f"-l:{core}"]
    if runpath:
        flags.append(f"-Wl,-rpath,{runpath},--enable-new-dtags")
    return compile_library(folder, "libx.so", forwarding, *flags), ["libx.so", core]


# Layouts: each lays a libx out in a folder and returns what LIBX_LIBRARY
# names, what must stand in bin/: libx under the name that the program asks
# for, then what it loads, and any environment that the build needs.
def plain(folder):
    return copy(LIBX, folder), [os.path.basename(LIBX)]


def link_chain(folder):
    real = os.path.realpath(SETTINGS["LIBX_VERSIONED"])
    copy(real, folder, "libx.so.1.2.3")
    os.symlink("libx.so.1.2.3", os.path.join(folder, "libx.so.1"))
    os.symlink("libx.so.1", os.path.join(folder, "libx.so"))
    return os.path.join(folder, "libx.so"), ["libx.so.1"]


def linker_script(folder, text="INPUT(libx.so.1)"):
    copy(os.path.realpath(SETTINGS["LIBX_VERSIONED"]), folder, "libx.so.1")
    return write(folder, "libx.so", f"/* GNU ld script */\n{text}\n"), ["libx.so.1"]


def linker_script_as_needed(folder):
    return linker_script(folder, "GROUP(AS_NEEDED(libx.so.1))")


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
    subprocess.run([SETTINGS["STRIP"], "--strip-all", library], check=True)
    return library, ["libx.so"]


def without_soname(folder):
    return compile_standin(folder, "libx.so"), ["libx.so"]


def named_without_soname(name):
    return lambda folder: (compile_standin(folder, name), [name])


def link_without_soname(folder):
    """A link, mylibx.so, to a libx.so.1.2 that has no SONAME."""
    compile_standin(folder, "libx.so.1.2")
    os.symlink("libx.so.1.2", os.path.join(folder, "mylibx.so"))
    return os.path.join(folder, "mylibx.so"), ["mylibx.so"]


def written_in_cplusplus(folder):
    """A libx in C++ that loads a C++ runtime of its own: the system's
    libstdc++.so.6 on Linux; on Windows those DLLs of mingw-w64's that it
    needs, beside it, as vendors ship them."""
    library = compile_library(folder, "libx.dll" if WINDOWS else "libx.so",
                              os.path.join(FIXTURES, "libx_cplusplus.cpp"), compiler="CXX")
    if not WINDOWS:
        return library, ["libx.so"]
    runtime = ["libstdc++-6.dll", "libwinpthread-1.dll",
               "libgcc_s_dw2-1.dll" if OURS == "32-bit x86" else "libgcc_s_seh-1.dll"]
    for name in runtime:
        found = subprocess.run([SETTINGS["CXX"], f"-print-file-name={name}"],
                               capture_output=True, text=True, check=True).stdout.strip()
        copy(found, folder, name)
    return library, ["libx.dll"] + runtime


def failing_objdump_first_on_path(folder):
    """A libx.so that loads a library beside it, while an objdump that fails
    comes first on PATH: the toolchain's own is the one to ask."""
    tools = os.path.join(folder, "tools")
    os.mkdir(tools)
    os.chmod(write(tools, "objdump", "#!/bin/sh\necho 'objdump: not this one' >&2\nexit 1\n"),
             0o755)
    library, names = with_companion(folder)
    return library, names, {"PATH": f"{tools}:{os.environ['PATH']}"}


def default_versions(folder):
    """Names that carry a default version, AOpen@@LIBX_1.0, as a link binds."""
    script = write(folder, "libx.map", "LIBX_1.0 { global: AOpen; ASave; local: *; };\n")
    return compile_standin(folder, "libx.so", f"-Wl,--version-script,{script}"), ["libx.so"]


def bundle_without_runpath(folder):
    """A vendor's bundle that works with LD_LIBRARY_PATH: no RUNPATH, and
    its own library beside it."""
    library, _ = with_companion(folder, runpath=None, core="libxcore.so.2")
    return library, ["libx.so", "libxcore.so.2"]


def companion_on_library_path(folder):
    """Its own library in another folder, which only LD_LIBRARY_PATH names."""
    core_folder = os.path.join(folder, "core")
    os.mkdir(core_folder)
    library, names = with_companion(folder, runpath=None, core_folder=core_folder)
    return library, names, {"LD_LIBRARY_PATH": core_folder}


def companion_in_private_folder(folder):
    private = os.path.join(folder, "private")
    os.mkdir(private)
    library, _ = with_companion(folder, runpath="$ORIGIN/private", core_folder=private)
    return library, ["libx.so", "private/libxcore.so"]


def upper_case_dll(folder):
    return copy(LIBX, folder, "LIBX.DLL"), ["libx.dll"]


def gnu_import_library(folder):
    copy(LIBX, folder)
    return copy(SETTINGS["LIBX_IMPLIB"], folder), ["libx.dll"]


def import_library_beside_upper_case_dll(folder):
    copy(LIBX, folder, "LIBX.DLL")
    return copy(SETTINGS["LIBX_IMPLIB"], folder), ["libx.dll"]


def import_library(folder, dll, *exports, machine=DLLTOOL_MACHINES.get(OURS)):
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


def needing_runtime_dll(folder, dll):
    """The stand-in, taking memchr from another DLL, as MSVC's builds do."""
    runtime = import_library(folder, dll, "memchr")
    finding = write(folder, "find.c", "#include <string.h>\n\n"
                    "void *libx_find(const char *s, size_t n)\n{\n    return memchr(s, 0, n);\n}\n")
    library = compile_standin(folder, "libx.dll", finding, runtime)
    os.remove(runtime)
    return library, ["libx.dll"]


def needing_visual_cpp_runtime(dll):
    return lambda folder: needing_runtime_dll(folder, dll)


def needing_api_sets(folder):
    return needing_runtime_dll(folder, "api-ms-win-crt-string-l1-1-0.dll")


def companion_in_other_case(folder):
    """libx.dll imports LibXCore.dll, which lies beside it as LIBXCORE.DLL."""
    library, _ = with_companion(folder)
    os.rename(os.path.join(folder, "LibXCore.dll"), os.path.join(folder, "LIBXCORE.DLL"))
    return library, ["libx.dll", "LIBXCORE.DLL"]


def chain_in_mixed_case(folder):
    """libx.dll -> LibXCore.dll -> LibXUtil.dll, each beside the other."""
    util = compile_standin(folder, "LibXUtil.dll", "-DAOpen=xutil_AOpen", "-DASave=xutil_ASave")
    core = write(folder, "core.c", "void xutil_AOpen(void);\nvoid xutil_ASave(void);\n"
                 "void xcore_AOpen(void) { xutil_AOpen(); }\n"
                 "void xcore_ASave(void) { xutil_ASave(); }\n")
    core = compile_library(folder, "LibXCore.dll", core, util)
    forwarding = os.path.join(FIXTURES, "libx_forwarding.c")
    compile_library(folder, "libx.dll", forwarding, core)
    return os.path.join(folder, "libx.dll"), ["libx.dll", "LibXCore.dll", "LibXUtil.dll"]


def sdk(folder, import_library_of):
    """A Windows SDK as vendors ship it: include/, lib/ and bin/, where the
    DLL and its own DLL lie."""
    for part in ("include", "lib", "bin"):
        os.mkdir(os.path.join(folder, part))
    copy(os.path.join(INCLUDE, "libx.h"), os.path.join(folder, "include"))
    library, names = with_companion(os.path.join(folder, "bin"))
    return import_library_of(os.path.join(folder, "lib"), library), names


def sdk_with_gnu_import_library(folder):
    def gnu(lib, dll):
        implib = os.path.join(lib, "libx.dll.a")
        # dlltool leaves two empty files in its TMPDIR: one of its own takes
        # them away.
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run([need("DLLTOOL"), "--output-lib", implib, "--dllname", "libx.dll",
                            "--input-def", write(lib, "libx.def", "EXPORTS\nAOpen\nASave\n")],
                           env=dict(os.environ, TMPDIR=scratch), check=True)
        os.remove(os.path.join(lib, "libx.def"))
        return implib
    return sdk(folder, gnu)


def sdk_with_msvc_import_library(folder):
    return sdk(folder, lambda lib, dll: import_library(lib, "libx.dll", "AOpen", "ASave"))


def package_names(folder):
    """The files in the one package in `folder`, below its top folder."""
    [archive] = [name for name in os.listdir(folder) if name.endswith((".zip", ".tar.gz"))]
    path = os.path.join(folder, archive)
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as package:
            names = [name for name in package.namelist() if not name.endswith("/")]
    else:
        with tarfile.open(path) as package:
            names = [member.name for member in package.getmembers() if member.isfile()]
    return sorted(name.split("/", 1)[1] for name in names)


def names_below(folder):
    """Every file and folder below `folder`, a folder's name ending in /."""
    return sorted(os.path.relpath(os.path.join(top, name), folder) + end
                  for top, folders, names in os.walk(folder)
                  for end, found in (("/", folders), ("", names)) for name in found)


def bin_names(build, configuration=""):
    """The files in the program's folder, and the folders that hold them."""
    return names_below(os.path.join(build, "bin", configuration))


def with_folders(names):
    """The names, and the folders that hold them, as names_below gives them."""
    folders = {name[:end + 1] for name in names for end, part in enumerate(name) if part == "/"}
    return sorted(set(names) | folders)


# Where an install, and a package, put libx and its companions.
LIBX_DESTINATION = "bin" if WINDOWS else "lib"


def installed_files(names):
    """What an install or a package with libx holds: the program, the
    README, libx and its companions."""
    return sorted([f"bin/{PROGRAM}", "share/doc/libx-menu/README.md"]
                  + [f"{LIBX_DESTINATION}/{name}" for name in names])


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
        ("a chain of DLLs in mixed case", chain_in_mixed_case, None, None),
        ("a DLL that imports its own DLL in another case", companion_in_other_case, None, None),
    ] + [
        (f"a DLL that needs {dll} of the Visual C++ runtime", needing_visual_cpp_runtime(dll),
         "LLVM_DLLTOOL",
         f"libx.dll needs {dll}, part of the Visual C++ runtime, which is not beside it")
        for dll in ("vcruntime140.dll", "concrt140.dll", "vcomp140.dll")
    ] + [
        ("a DLL that imports API sets", needing_api_sets, "LLVM_DLLTOOL", None),
        ("an SDK through libx.lib", sdk_with_msvc_import_library, "LLVM_DLLTOOL", None),
        ("an SDK through libx.dll.a", sdk_with_gnu_import_library, None, None),
        ("a C++ DLL with mingw-w64's runtime beside it", written_in_cplusplus, None, None),
    ] if WINDOWS else [
        ("a plain libx.so", plain, None, None),
        ("a link chain with a SONAME", link_chain, None, None),
        ("a libx.so that loads a library beside it", with_companion, None, None),
        ("a link to such a libx.so from another folder", link_from_elsewhere, None, None),
        ("a stripped libx.so", stripped, None, None),
        ("a libx.so without a SONAME", without_soname, None, None),
        ("names with a default version", default_versions, None, None),
        ("a linker script", linker_script, None, None),
        ("a linker script with AS_NEEDED", linker_script_as_needed, None, None),
        ("a bundle without a RUNPATH", bundle_without_runpath, None, None),
        ("a library that only LD_LIBRARY_PATH finds", companion_on_library_path, None, None),
        ("a library in a private folder", companion_in_private_folder, None, None),
        ("libx.so.1 without a SONAME", named_without_soname("libx.so.1"), None, None),
        ("libx-1.2.so without a SONAME", named_without_soname("libx-1.2.so"), None, None),
        ("vendorx.so without a SONAME", named_without_soname("vendorx.so"), None, None),
        ("a link, mylibx.so, to one without a SONAME", link_without_soname, None, None),
        ("a C++ libx.so", written_in_cplusplus, None, None),
        ("a failing objdump first on PATH", failing_objdump_first_on_path, None, None),
    ]

    def test_builds_runs_checks_and_packs(self):
        for index, (what, lay_out, needs, warning) in share(enumerate(self.LAYOUTS)):
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                if needs:
                    need(needs)
                installed = os.path.join(work, "installed")
                os.mkdir(installed)
                library, names, *variables = lay_out(installed)
                variables = variables[0] if variables else {}
                build = os.path.join(work, "build")
                relative = os.path.relpath(library, work)
                before = files_of(installed)
                if index == 0:
                    configured = configure(build, "-DLIBX_MENU_PACKAGE_LIBX=ON", cwd=work,
                                           LIBX_LIBRARY=relative, **variables)
                elif index == 1:
                    configured = configure(build, f"-DLIBX_LIBRARY={relative}",
                                           "-DLIBX_MENU_PACKAGE_LIBX=ON", cwd=work, **variables)
                else:
                    configured = configure(build, f"-DLIBX_LIBRARY={library}",
                                           "-DLIBX_MENU_PACKAGE_LIBX=ON", **variables)
                self.assertEqual(configured.returncode, 0, configured.stderr)
                found = re.search(r"-- Found libx: (\S+), asked for as (\S+); "
                                  r"beside the program: (.*?) -- ", said(configured))
                self.assertTrue(found and found[1].startswith(os.path.dirname(work)),
                                said(configured))
                self.assertEqual((found[2], sorted(found[3].split(", "))),
                                 (names[0], sorted(names)))
                if warning:
                    self.assertIn(warning, said(configured))
                else:
                    self.assertNotIn("Warning", configured.stderr)
                built = build_tree(build, **variables)
                self.assertEqual(built.returncode, 0, said(built))
                self.assertEqual(bin_names(build), with_folders([PROGRAM] + names))
                for name in names:
                    self.assertFalse(os.path.islink(os.path.join(build, "bin", name)), name)
                self.assertEqual(files_of(installed), before, "a vendor's file was changed")
                # However much of a C++ runtime libx uses, the program's own
                # stays as small as against the stand-in.
                self.assertLess(os.path.getsize(os.path.join(build, "bin", PROGRAM)),
                                os.path.getsize(SETTINGS["LIBX_MENU"]) + GROWTH)

                # It runs beside the copies alone.
                shutil.rmtree(installed)
                result = start(build)
                self.assertEqual(result.stdout, PROMPT + OPENED + PROMPT, result.stderr)
                self.assertEqual(result.returncode, 1)

                # Its own checks pass without calling the library.
                log = os.path.join(work, "calls.log")
                checked = run([SETTINGS["CTEST_COMMAND"], "--test-dir", build,
                               "--output-on-failure", "--no-tests=error"],
                              env=environment(LIBX_STANDIN_LOG=log))
                self.assertEqual(checked.returncode, 0, said(checked))
                self.assertFalse(os.path.exists(log), "the checks called the library")

                # Its package holds just the program, what it loads and the
                # README.
                packages = os.path.join(work, "packages")
                packed = run([SETTINGS["CPACK_COMMAND"], "-B", packages,
                              "--config", os.path.join(build, "CPackConfig.cmake")])
                self.assertEqual(packed.returncode, 0, said(packed))
                self.assertEqual(package_names(packages), installed_files(names))

    # generator, the configurations built side by side ("" for the one
    # folder of a single-config generator)
    GENERATORS = [
        ("Ninja", [""]),
        ("Unix Makefiles", [""]),
        ("Ninja Multi-Config", ["Release", "Debug"]),
    ]

    def test_each_generator_builds_tests_and_follows_a_change(self):
        for generator, configurations in share(self.GENERATORS):
            with self.subTest(generator), tempfile.TemporaryDirectory() as work:
                library, names = with_companion(work)
                build = os.path.join(work, "build")
                # A WINEPREFIX of the caller's, in which Wine can start nothing.
                not_a_prefix = os.path.join(work, "not-a-prefix")
                open(not_a_prefix, "w").close()
                configured = configure(build, "-G", generator, f"-DLIBX_LIBRARY={library}")
                self.assertEqual(configured.returncode, 0, configured.stderr)
                self.assertNotIn("Warning", configured.stderr)
                for configuration in configurations:
                    built = run([SETTINGS["CMAKE_COMMAND"], "--build", build,
                                 "--config", configuration or "Release"], env=environment())
                    self.assertEqual(built.returncode, 0, said(built))
                    # Under Wine, in the tree's own prefix, never the caller's.
                    checked = run([SETTINGS["CTEST_COMMAND"], "--test-dir", build, "-C",
                                   configuration or "Release", "--output-on-failure",
                                   "--no-tests=error"], env=environment(WINEPREFIX=not_a_prefix))
                    self.assertEqual(checked.returncode, 0, said(checked))
                for configuration in configurations:
                    self.assertEqual(bin_names(build, configuration),
                                     with_folders([PROGRAM] + names))
                    result = start(build, configuration)
                    self.assertEqual(result.stdout, PROMPT + OPENED + PROMPT, result.stderr)

                # A changed libx with an older time is copied at the next
                # build; an unchanged one costs no configure.
                rebuilt, _ = with_companion(self.folder_in(work, "rebuilt"), flags=["-g"])
                replace_keeping_time(rebuilt, library)
                for again in (True, False):
                    built = run([SETTINGS["CMAKE_COMMAND"], "--build", build, "--config",
                                 configurations[0] or "Release"], env=environment())
                    self.assertEqual(built.returncode, 0, said(built))
                    self.assertEqual("has changed: configuring again" in said(built), again)
                copied = os.path.join(build, "bin", configurations[0], names[0])
                self.assertTrue(same_bytes(rebuilt, copied), "the old libx is still copied")

                # Gone, it stops the build.
                os.remove(library)
                gone = run([SETTINGS["CMAKE_COMMAND"], "--build", build, "--config",
                            configurations[0] or "Release"], env=environment())
                self.assertNotEqual(gone.returncode, 0)
                self.assertIn(f"LIBX_LIBRARY: {library} is gone", said(gone))

    def test_installs_into_a_prefix_and_runs_there_alone(self):
        # how the install is asked for, and where the prefix is then
        INSTALLS = [
            ("--prefix", lambda work: (["--prefix", os.path.join(work, "prefix")], {}),
             lambda work: os.path.join(work, "prefix")),
            ("DESTDIR", lambda work: ([], {"DESTDIR": os.path.join(work, "staged")}),
             lambda work: os.path.join(work, "staged", "opt", "libx-menu")),
        ]
        for what, asked, prefix_of in INSTALLS:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                vendor = self.folder_in(work, "vendor")
                library, names = (with_companion if WINDOWS else companion_in_private_folder)(
                    vendor)
                build = os.path.join(work, "build")
                configured = configure(build, f"-DLIBX_LIBRARY={library}",
                                       "-DLIBX_MENU_PACKAGE_LIBX=ON",
                                       "-DCMAKE_INSTALL_PREFIX=/opt/libx-menu")
                self.assertEqual(configured.returncode, 0, configured.stderr)
                self.assertEqual(build_tree(build).returncode, 0)
                options, variables = asked(work)
                installed = run([SETTINGS["CMAKE_COMMAND"], "--install", build, *options],
                                env=environment(**variables))
                self.assertEqual(installed.returncode, 0, said(installed))
                prefix = prefix_of(work)
                self.assertEqual(names_below(prefix), with_folders(installed_files(names)))
                with open(os.path.join(build, "install_manifest.txt")) as manifest:
                    self.assertNotIn("/./", manifest.read())

                shutil.rmtree(vendor)
                result = subprocess.run(LAUNCHER + [os.path.join(prefix, "bin", PROGRAM)],
                                        input=b"1 0\n", capture_output=True, timeout=TIMEOUT)
                self.assertEqual(result.stdout, PROMPT + OPENED + PROMPT, result.stderr)

    def test_a_switched_library_packs_as_in_a_fresh_tree(self):
        with tempfile.TemporaryDirectory() as work:
            bundle, _ = (chain_in_mixed_case if WINDOWS else companion_in_private_folder)(
                self.folder_in(work, "bundle"))
            library, names = plain(self.folder_in(work, "plain"))
            packages = {}
            for tree, libraries in (("switched", [bundle, library]), ("fresh", [library])):
                build = os.path.join(work, tree)
                for named in libraries:
                    configured = configure(build, f"-DLIBX_LIBRARY={named}",
                                           "-DLIBX_MENU_PACKAGE_LIBX=ON")
                    self.assertEqual(configured.returncode, 0, configured.stderr)
                    self.assertEqual(build_tree(build).returncode, 0)
                self.assertEqual(bin_names(build), with_folders([PROGRAM] + names))
                folder = self.folder_in(work, f"{tree}-package")
                packed = run([SETTINGS["CPACK_COMMAND"], "-B", folder,
                              "--config", os.path.join(build, "CPackConfig.cmake")])
                self.assertEqual(packed.returncode, 0, said(packed))
                self.assertEqual(package_names(folder), installed_files(names))
                [archive] = [name for name in os.listdir(folder)
                             if name.endswith((".zip", ".tar.gz"))]
                with open(os.path.join(folder, archive), "rb") as file:
                    packages[tree] = file.read()
            self.assertTrue(packages["switched"] == packages["fresh"],
                            "the switched tree's package differs from a fresh one's")

    @staticmethod
    def folder_in(work, name):
        folder = os.path.join(work, name)
        os.mkdir(folder)
        return folder

    def test_load_check_shows_the_loaders_words(self):
        with tempfile.TemporaryDirectory() as work:
            library, [_, core] = with_companion(work)
            build = os.path.join(work, "build")
            self.assertEqual(configure(build, f"-DLIBX_LIBRARY={library}").returncode, 0)
            self.assertEqual(build_tree(build).returncode, 0)
            # Not found beside the program, where the loader looks, even
            # though LD_LIBRARY_PATH leads to the original.
            os.remove(os.path.join(build, "bin", core))
            checked = run([SETTINGS["CTEST_COMMAND"], "--test-dir", build,
                           "--output-on-failure", "-R", "starts"],
                          env=environment(LD_LIBRARY_PATH=work))
            self.assertNotEqual(checked.returncode, 0)
            words = (f"cannot start: {core}, which {os.path.basename(library)} needs, was not found"
                     if WINDOWS else f"error while loading shared libraries: {core}")
            self.assertIn(words, checked.stdout)

    def test_nothing_is_left_in_the_temporary_folder(self):
        # A user's TMPDIR holds nothing new after the layout, the configure
        # and the build; on Windows' side the SDK's import library is made
        # with dlltool.
        lay_out = sdk_with_gnu_import_library if WINDOWS else plain
        with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as scratch, \
                unittest.mock.patch.dict(os.environ, TMPDIR=scratch):
            installed = os.path.join(work, "installed")
            os.mkdir(installed)
            library, _ = lay_out(installed)
            build = os.path.join(work, "build")
            configured = configure(build, f"-DLIBX_LIBRARY={library}")
            self.assertEqual(configured.returncode, 0, said(configured))
            built = build_tree(build)
            self.assertEqual(built.returncode, 0, said(built))
            self.assertEqual(sorted(os.listdir(scratch)), [])

    @only_for(WINDOWS, "API sets are Windows'")
    def test_an_extension_api_set_stays_windows_own(self):
        # As the layouts' row with an api-ms- set, but only configured: not
        # every Wine has the ext-ms- sets.
        need("LLVM_DLLTOOL")
        with tempfile.TemporaryDirectory() as work:
            library, _ = needing_runtime_dll(work, "ext-ms-win-ntuser-window-l1-1-0.dll")
            configured = configure(os.path.join(work, "build"), f"-DLIBX_LIBRARY={library}")
            self.assertEqual(configured.returncode, 0, said(configured))
            self.assertIn("beside the program: libx.dll -- ", said(configured))

    @only_for(WINDOWS, "import libraries are Windows'")
    def test_import_library_alone_says_where_the_dll_goes_and_that_holds(self):
        # where the DLL is put, as the warning says
        for where in ("lib", "bin"):
            with self.subTest(where), tempfile.TemporaryDirectory() as work:
                lib, vendor_bin = (self.folder_in(work, name) for name in ("lib", "bin"))
                library = copy(SETTINGS["LIBX_IMPLIB"], lib)
                build = os.path.join(work, "build")
                configured = configure(build, f"-DLIBX_LIBRARY={library}")
                self.assertEqual(configured.returncode, 0, configured.stderr)
                self.assertIn(f"LIBX_LIBRARY: warning: {library} is the import library of "
                              f"libx.dll, which is neither beside it nor in ../bin. Put libx.dll "
                              f"into {lib} or {vendor_bin}: the next build takes it.",
                              said(configured))
                self.assertEqual(build_tree(build).returncode, 0)
                self.assertEqual(bin_names(build), [PROGRAM])
                checked = run([SETTINGS["CTEST_COMMAND"], "--test-dir", build,
                               "--output-on-failure"])
                self.assertNotEqual(checked.returncode, 0)
                self.assertIn("libx.dll is not beside the program", checked.stdout)

                # Put there, it is checked and copied at the next build,
                # and stays through a configure.
                copy(LIBX, lib if where == "lib" else vendor_bin)
                self.assertEqual(build_tree(build).returncode, 0)
                self.assertEqual(bin_names(build), [PROGRAM, "libx.dll"])
                self.assertEqual(configure(build).returncode, 0)
                self.assertEqual(bin_names(build), [PROGRAM, "libx.dll"])
                result = start(build)
                self.assertEqual(result.stdout, PROMPT + OPENED + PROMPT, result.stderr)


def files_of(folder):
    """Each file below `folder` with its bytes, mode and time."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            status = os.lstat(path)
            with open(path, "rb") as file:
                found[path] = (file.read(), status.st_mode, status.st_mtime_ns)
    return found


class TestChanges(unittest.TestCase):
    """One tree, built again and again as its libx changes."""

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.build = os.path.join(self.work, "build")

    def folder(self, name):
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        return folder

    def built(self, names, **variables):
        built = build_tree(self.build, **variables)
        self.assertEqual(built.returncode, 0, said(built))
        self.assertEqual(bin_names(self.build), with_folders([PROGRAM] + names))
        self.assertEqual(start(self.build).stdout, PROMPT + OPENED + PROMPT)

    def failed(self, words, result):
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(words, said(result))

    def test_one_value_and_contents_decide(self):
        first, first_names = (gnu_import_library if WINDOWS else link_chain)(self.folder("first"))
        second, second_names = with_companion(self.folder("second"))
        third, third_names = plain(self.folder("third"))

        # The environment fills the empty cache, and after that changes
        # nothing, not even in a build that configures again.
        taken = configure(self.build, cwd=self.work,
                          LIBX_LIBRARY=os.path.relpath(first, self.work))
        self.assertEqual(taken.returncode, 0, taken.stderr)
        self.built(first_names)
        rebuilt = compile_standin(self.folder("rebuilt"), os.path.basename(LIBX), "-g",
                                  *([] if WINDOWS else ["-Wl,-soname,libx.so.1"]))
        replace_keeping_time(rebuilt, os.path.realpath(os.path.join(self.work, "first",
                                                                    first_names[0])))
        again = build_tree(self.build, LIBX_LIBRARY=third)
        self.assertIn("has changed: configuring again", said(again))
        self.built(first_names, LIBX_LIBRARY=third)
        self.assertTrue(same_bytes(rebuilt, os.path.join(self.build, "bin", first_names[0])))

        # -D sets it.
        taken = configure(self.build, f"-DLIBX_LIBRARY={second}", LIBX_LIBRARY=third)
        self.assertEqual(taken.returncode, 0, taken.stderr)
        self.built(second_names, LIBX_LIBRARY=third)

        # A companion replaced by another with an older time is copied at
        # the next build; libx replaced so by one that lacks a name stops
        # it, and no copy of the old one is left.
        core = os.path.join(self.work, "second", second_names[1])
        other_core = compile_standin(self.folder("other"), second_names[1], "-g",
                                     "-DAOpen=xcore_AOpen", "-DASave=xcore_ASave")
        replace_keeping_time(other_core, core)
        self.built(second_names)
        self.assertTrue(same_bytes(other_core, os.path.join(self.build, "bin", second_names[1])))
        replace_keeping_time(SETTINGS["LIBX_LACKING_ASAVE"], second)
        self.failed(f"LIBX_LIBRARY: {second}: lacks ASave", build_tree(self.build))
        self.assertEqual(bin_names(self.build), [PROGRAM])
        self.assertEqual(start(self.build).stdout, b"")

        # A mistyped name after a good build: no copy of the old one runs.
        taken = configure(self.build, f"-DLIBX_LIBRARY={third}")
        self.assertEqual(taken.returncode, 0, taken.stderr)
        self.built(third_names)
        mistyped = os.path.join(self.work, "thrid", os.path.basename(third))
        self.failed(f"LIBX_LIBRARY: {mistyped}: no such file",
                    configure(self.build, f"-DLIBX_LIBRARY={mistyped}"))
        self.assertEqual(bin_names(self.build), [PROGRAM])

        # Gone: a build stops on one line and removes nothing; what was
        # built runs and passes its checks.
        self.assertEqual(configure(self.build, f"-DLIBX_LIBRARY={third}").returncode, 0)
        self.built(third_names)
        shutil.rmtree(os.path.join(self.work, "third"))
        gone = build_tree(self.build)
        self.failed(f"LIBX_LIBRARY: {third} is gone", gone)
        self.assertEqual(said(gone).count(" is gone"), 1)
        self.assertEqual(bin_names(self.build), with_folders([PROGRAM] + third_names))
        self.assertEqual(start(self.build).stdout, PROMPT + OPENED + PROMPT)
        checked = run([SETTINGS["CTEST_COMMAND"], "--test-dir", self.build, "--no-tests=error"])
        self.assertEqual(checked.returncode, 0, said(checked))

        # Back, as one that lacks ASave: checked again.
        copy(SETTINGS["LIBX_LACKING_ASAVE"], self.folder("third"), os.path.basename(third))
        self.failed(f"LIBX_LIBRARY: {third}: lacks ASave", build_tree(self.build))
        self.assertEqual(bin_names(self.build), [PROGRAM])

    def renamed_libx(self, generator):
        """libx, as the program asks for it by another name: a new SONAME, or
        a DLL whose exports name another DLL."""
        folder = self.folder(f"{generator}-renamed")
        if WINDOWS:
            exports = write(folder, "libx.def", "LIBRARY libx2.dll\nEXPORTS\n    AOpen\n    ASave\n")
            return compile_standin(folder, "libx.dll", exports), "libx2.dll"
        return compile_standin(folder, "libx.so", "-Wl,-soname,libx.so.2"), "libx.so.2"

    def test_a_new_name_starts_after_the_build_that_finds_it(self):
        for generator in ("Ninja", "Unix Makefiles"):
            with self.subTest(generator):
                build = os.path.join(self.work, generator)
                library, _ = (plain if WINDOWS else link_chain)(self.folder(f"{generator}-lib"))
                configured = configure(build, "-G", generator, f"-DLIBX_LIBRARY={library}")
                self.assertEqual(configured.returncode, 0, configured.stderr)
                built = build_tree(build)
                self.assertEqual(built.returncode, 0, said(built))
                renamed, name = self.renamed_libx(generator)
                replace_keeping_time(renamed, os.path.realpath(library))
                # One build copies it and links the program again.
                built = build_tree(build)
                self.assertEqual(built.returncode, 0, said(built))
                self.assertEqual(bin_names(build), [PROGRAM, name])
                result = start(build)
                self.assertEqual(result.stdout, PROMPT + OPENED + PROMPT, result.stderr)

    def test_another_library_takes_away_only_what_was_copied(self):
        bundle, bundled = (chain_in_mixed_case if WINDOWS else companion_in_private_folder)(
            self.folder("bundle"))
        library, names = plain(self.folder("plain"))
        self.assertEqual(configure(self.build, f"-DLIBX_LIBRARY={bundle}").returncode, 0)
        self.built(bundled)
        # What another of the project's programs, or a person, put there.
        mine = ["another-program", "private/notes.txt"]
        for name in mine:
            os.makedirs(os.path.dirname(os.path.join(self.build, "bin", name)), exist_ok=True)
            write(os.path.join(self.build, "bin"), name, "")
        self.assertEqual(configure(self.build, f"-DLIBX_LIBRARY={library}").returncode, 0)
        self.assertEqual(bin_names(self.build), with_folders([PROGRAM] + names + mine))

    @only_for(not WINDOWS, "linker scripts are Linux's")
    def test_an_edited_linker_script_is_checked_again(self):
        library, names = linker_script(self.folder("lib"))
        copy(SETTINGS["LIBX_LACKING_ASAVE"], self.folder("lib"), "libx-lacking.so")
        self.assertEqual(configure(self.build, f"-DLIBX_LIBRARY={library}").returncode, 0)
        self.built(names)
        time = os.stat(library).st_mtime_ns
        write(self.folder("lib"), "libx.so", "/* GNU ld script */\nINPUT(libx-lacking.so)\n")
        os.utime(library, ns=(time, time))
        self.failed(f"LIBX_LIBRARY: {library}: lacks ASave", build_tree(self.build))
        self.assertEqual(bin_names(self.build), [PROGRAM])

    def test_an_unchanged_libx_costs_no_configure(self):
        library, names = plain(self.folder("lib"))
        self.assertEqual(configure(self.build, f"-DLIBX_LIBRARY={library}").returncode, 0)
        self.built(names)
        os.utime(library)
        again = build_tree(self.build)
        self.assertEqual(again.returncode, 0, said(again))
        self.assertNotIn("has changed: configuring again", said(again))

    def test_a_missing_tool_is_named_as_such(self):
        # the tool's variable, and the libx that needs it
        rows = [("CMAKE_OBJDUMP", plain)]
        if WINDOWS:
            rows.append(("CMAKE_DLLTOOL", gnu_import_library))
        for variable, lay_out in rows:
            with self.subTest(variable):
                library, _ = lay_out(self.folder(variable))
                result = configure(os.path.join(self.work, f"build-{variable}"),
                                   f"-DLIBX_LIBRARY={library}", f"-D{variable}=/nonexistent/tool")
                self.failed("libx-menu: /nonexistent/tool ", result)
                # The system's words, which CMake 4 gives in lower case.
                self.assertRegex(said(result),
                                 r": cannot be started \([Nn]o such file or directory\)")
                self.assertNotIn("LIBX_LIBRARY:", said(result))


def message(stderr):
    """The plain line of the configure's message, which is not wrapped, and
    the lines that stand under it."""
    text = re.search(r"\(message\):\n(.*?)\nCall Stack", stderr, re.DOTALL).group(1)
    line, *under = text.strip().splitlines()
    return line.strip(), [said_line.strip() for said_line in under]


def same_bytes(one, other):
    with open(one, "rb") as first, open(other, "rb") as second:
        return first.read() == second.read()


def replace_keeping_time(source, target):
    """Overwrites `target` with `source` as cp -p does, older time and all."""
    time = os.stat(target).st_mtime_ns - 10**9
    shutil.copyfile(source, target)
    os.utime(target, ns=(time, time))


# Wrong libraries: each is made in a folder and named by its path.
def text_file(folder):
    return write(folder, "libx.dll" if WINDOWS else "libx.so", "not a library\n")


def folder_named_libx(folder):
    library = os.path.join(folder, "libx.dll" if WINDOWS else "libx.so")
    os.mkdir(library)
    return library


def static_archive(folder):
    code = os.path.join(folder, "libx.o")
    subprocess.run([SETTINGS["CC"], "-c", "-DLIBX_BUILDING", "-I", INCLUDE,
                    STANDIN_SOURCE, "-o", code], check=True)
    library = os.path.join(folder, "libx.a")
    subprocess.run([SETTINGS["AR"], "rcs", library, code], check=True)
    return library


def windows_static_archive(folder):
    """A static archive of the stand-in built for Windows, named libx.a."""
    code = os.path.join(folder, "libx.o")
    subprocess.run([need("MINGW_CC"), "-c", "-DLIBX_BUILDING", "-I", INCLUDE,
                    STANDIN_SOURCE, "-o", code], check=True)
    library = os.path.join(folder, "libx.a")
    subprocess.run([SETTINGS["AR"], "rcs", library, code], check=True)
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


def dll_of_other_word_size(folder):
    return compile_standin(folder, "libx.dll", compiler="OTHER_WINDOWS_CC")


def for_arm64(folder):
    return patch_machine(copy(LIBX, folder), 0xAA64 if WINDOWS else 183)


def for_armhf(folder):
    return compile_standin(folder, "libx.so", compiler=need_command(c_compiler("linux-armhf")))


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


def companion_on_absolute_runpath(folder):
    return with_companion(folder, runpath=folder)[0]


def companion_above(folder):
    """lib/libx.so, whose RUNPATH leads up out of its folder to its own
    library, which no copy beside the program can follow."""
    lib, core = os.path.join(folder, "lib"), os.path.join(folder, "core")
    os.mkdir(lib)
    os.mkdir(core)
    return with_companion(lib, runpath="$ORIGIN/../core", core_folder=core)[0]


def companion_lacking_a_name(folder):
    source = os.path.join(FIXTURES, "libx_lacking.c")
    return with_companion(folder, source, ["-DLACKS_ASAVE"])[0]


def object_file(folder):
    code = os.path.join(folder, "libx.so")
    subprocess.run([SETTINGS["CC"], "-c", "-fPIC", "-DLIBX_BUILDING", "-I", INCLUDE,
                    STANDIN_SOURCE, "-o", code], check=True)
    return code


def program(folder, *flags):
    source = write(folder, "main.c", "int main(void) { return 0; }\n")
    subprocess.run([SETTINGS["CC"], source, *flags, "-o", os.path.join(folder, "libx.so")],
                   check=True)
    return os.path.join(folder, "libx.so")


def thin_archive(folder):
    code = object_file(folder)
    os.rename(code, os.path.join(folder, "libx.o"))
    library = os.path.join(folder, "libx.a")
    subprocess.run([SETTINGS["AR"], "rcsT", library, os.path.join(folder, "libx.o")], check=True)
    return library


def x32(folder):
    return compile_library(folder, "libx.so", os.path.join(FIXTURES, "libx_lacking.c"),
                           "-mx32", "-nostdlib")


def cplusplus(folder):
    """The stand-in built as C++ with no extern "C": its names are mangled."""
    library = os.path.join(folder, "libx.dll" if WINDOWS else "libx.so")
    source = write(folder, "libx.cpp", "void AOpen() {}\nvoid ASave() {}\n")
    subprocess.run([SETTINGS["CC"], "-shared", "-fPIC", "-x", "c++", source, "-o", library],
                   check=True)
    return library


def msvc_cplusplus_import_library(folder):
    return import_library(folder, "libx.dll", "?AOpen@@YAXXZ", "?ASave@@YAXXZ")


def import_library_of_other_word_size(folder):
    return import_library(folder, "libx.dll", "AOpen", "ASave", machine=DLLTOOL_MACHINES[OTHER])


def import_library_lacking_asave(folder):
    return import_library(folder, "libx.dll", "AOpen")


def import_library_beside_dll_of_other_word_size(folder):
    dll_of_other_word_size(folder)
    return copy(SETTINGS["LIBX_IMPLIB"], folder)


def import_library_of_other_word_size_beside_dll(folder):
    copy(LIBX, folder)
    return import_library_of_other_word_size(folder)


def import_library_with_dll_of_other_word_size_in_bin(folder):
    """An SDK whose lib/libx.dll.a and bin/libx.dll are of two word sizes."""
    lib, bin = os.path.join(folder, "lib"), os.path.join(folder, "bin")
    os.mkdir(lib)
    os.mkdir(bin)
    dll_of_other_word_size(bin)
    return copy(SETTINGS["LIBX_IMPLIB"], lib)


def import_library_beside_dll_lacking_asave(folder):
    copy(SETTINGS["LIBX_LACKING_ASAVE"], folder)
    return copy(SETTINGS["LIBX_IMPLIB"], folder)


def lacking(name):
    return lambda folder: copy(SETTINGS[f"LIBX_LACKING_{name.upper()}"], folder)


class TestWrongLibraries(unittest.TestCase):
    # what, how it is made, the words the message must hold right after
    # the file's name, or after "LIBX_LIBRARY: " when they begin with
    # "{folder}", the folder it is made in, and any it must hold further on,
    # and what the case needs
    MANGLED = ("lacks AOpen and ASave, which libx-menu calls; it has them only as C++ or "
               "decorated names ({}): libx must declare them extern \"C\", as libx.h does")
    CASES = [
        ("no such file", lambda folder: os.path.join(folder, "nowhere", "libx.so"),
         "no such file", None),
        ("a folder", folder_named_libx, "a folder, not a library; name the library file in it",
         None),
        ("a text file", text_file, ("cannot link against it (file format not recognized)",
                                    "file format not recognized; treating as linker script"), None),
        ("a library that lacks ASave", lacking("ASave"), "lacks ASave, which libx-menu calls",
         None),
        ("a library that lacks AOpen", lacking("AOpen"), "lacks AOpen, which libx-menu calls",
         None),
        ("a library with AOpenEx, not AOpen", prefix_only, "lacks AOpen, which libx-menu calls",
         None),
        ("a library built as C++", cplusplus, MANGLED.format("_Z5AOpenv, _Z5ASavev"), None),
        ("an ARM64 library", for_arm64,
         f"a DLL for a machine that objdump does not know, and libx-menu here is for {OURS}"
         if WINDOWS
         else "a library for 64-bit AArch64, and libx-menu here is for 64-bit x86-64: "
         "build with the linux-aarch64-own preset", None),
        ("an armhf library", for_armhf,
         "a library for 32-bit ARM, " + ("for Linux, not a DLL" if WINDOWS
                                         else "and libx-menu here is for 64-bit x86-64")
         + ": build with the linux-armhf-own preset", None),
        ("a library whose own library is missing", companion_missing,
         "LibXCore.dll, which libx.dll needs, is not beside it, "
         "and Windows has no such DLL of its own" if WINDOWS
         else "libxcore.so, which libx.so loads, is not found", None),
    ] + ([
        ("a static archive", static_archive,
         "a static archive, not a DLL or its import library; name the libx.dll, "
         "or the libx.dll.a or libx.lib that comes with it", None),
        ("a Linux library", elf_for_windows,
         "a library for 64-bit x86-64, for Linux, not a DLL: build with the native-own preset",
         "HOST_CC"),
        (f"a DLL for {OTHER}", dll_of_other_word_size,
         f"a DLL for {OTHER}, and libx-menu here is for {OURS}: "
         f"build with the {OTHER_PRESET} preset", "OTHER_WINDOWS_CC"),
        (f"an import library for {OTHER}", import_library_of_other_word_size,
         f"an import library for {OTHER}, and libx-menu here is for {OURS}: "
         f"build with the {OTHER_PRESET} preset", "LLVM_DLLTOOL"),
        ("an import library that lacks ASave", import_library_lacking_asave,
         "lacks ASave, which libx-menu calls", "LLVM_DLLTOOL"),
        ("MSVC's import library of a C++ libx", msvc_cplusplus_import_library,
         MANGLED.format("?AOpen@@YAXXZ, ?ASave@@YAXXZ"), "LLVM_DLLTOOL"),
        (f"an import library beside a DLL for {OTHER}",
         import_library_beside_dll_of_other_word_size,
         f"an import library for {OURS}, and {{folder}}/libx.dll a DLL for {OTHER}: "
         "the two do not belong together", "OTHER_WINDOWS_CC"),
        (f"an import library for {OTHER} beside a DLL", import_library_of_other_word_size_beside_dll,
         f"an import library for {OTHER}, and {{folder}}/libx.dll a DLL for {OURS}: "
         "the two do not belong together", "LLVM_DLLTOOL"),
        (f"an import library whose DLL in ../bin is for {OTHER}",
         import_library_with_dll_of_other_word_size_in_bin,
         f"an import library for {OURS}, and {{folder}}/bin/libx.dll a DLL for {OTHER}: "
         "the two do not belong together", "OTHER_WINDOWS_CC"),
        ("an import library beside a DLL that lacks ASave",
         import_library_beside_dll_lacking_asave,
         "{folder}/libx.dll: lacks ASave, which libx-menu calls", None),
    ] if WINDOWS else [
        ("a static archive", static_archive,
         "a static archive, not a shared library; name the libx.so that comes with it", None),
        ("a thin archive", thin_archive, "a thin archive, which only names object files "
         "elsewhere; name the shared library that comes with it", None),
        ("an object file", object_file, "an object file, not a shared library", None),
        ("a program", program, "a program, not a shared library", None),
        ("a program built without PIE", lambda folder: program(folder, "-no-pie"),
         "a program, not a shared library", None),
        ("a Windows DLL", dll_for_linux,
         "a DLL for 64-bit x86-64, for Windows: build with the windows-own preset", "MINGW_CC"),
        ("a Windows static archive", windows_static_archive, "a static archive for 64-bit "
         "x86-64, for Windows: build with the windows-own preset", "MINGW_CC"),
        ("a 32-bit library", elf_32_bit,
         "a library for 32-bit x86, and libx-menu here is for 64-bit x86-64", None),
        ("an x32 library", x32,
         "a library for 32-bit x86-64, and libx-menu here is for 64-bit x86-64", None),
        ("names only in non-default versions", old_versions_only,
         "lacks AOpen and ASave, which libx-menu calls", None),
        ("a linker script whose library is missing", unfollowed_linker_script,
         ("cannot link against it (cannot find libx.so.1: No such file or directory)",
          "cannot find libx.so.1"), None),
        ("a library beside it that it finds by an absolute path", companion_on_absolute_runpath,
         "the loader would take {folder}/libxcore.so, through a RUNPATH that leads there, "
         "and not its copy beside the program", None),
        ("a library above it that its RUNPATH leads to", companion_above,
         "the loader would not find beside the program what it loads: libxcore.so", None),
        ("a library beside it that lacks a name it needs", companion_lacking_a_name,
         ("cannot link against it (undefined reference to `xcore_ASave')",
          "undefined reference to `xcore_ASave'"), None),
    ])

    def test_stop_the_configure_with_one_plain_message(self):
        for what, make, words, needs in share(self.CASES):
            # A space in the path, as in many a user's folder names.
            with self.subTest(what), tempfile.TemporaryDirectory(prefix="wrong libx ") as work:
                if needs:
                    need(needs)
                library = make(work)
                result = configure(os.path.join(work, "build"), f"-DLIBX_LIBRARY={library}")
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stderr.count("CMake Error"), 1, result.stderr)
                first, *more = (words,) if isinstance(words, str) else words
                if not first.startswith("{folder}"):
                    first = f"{library}: {first}"
                line, under = message(result.stderr)
                # The plain line whole, and the linker's lines, if any,
                # under it, once each, and of the linker alone.
                self.assertEqual(line, f"LIBX_LIBRARY: {first.format(folder=work)}"
                                 + (":" if under else ""), result.stderr)
                self.assertEqual(len(set(under)), len(under), result.stderr)
                for said_line in under:
                    # Each names who says it: the linker, or a file, whose
                    # path holds the work folder's space.
                    self.assertRegex(said_line, r"^(\S+|" + re.escape(work) + r"\S*):",
                                     result.stderr)
                    # No line of the build tool's: its command lines,
                    # ninja's FAILED:, the names of try_compile's targets.
                    self.assertNotRegex(said_line, r"cmTC_|FAILED:|: && |^\[", result.stderr)
                    self.assertNotRegex(said_line, r": (reference to|definition of) AOpen$")
                for later in more:
                    self.assertTrue(any(later in said_line for said_line in under), result.stderr)

    def test_a_file_that_may_not_be_read_is_named_as_that(self):
        as_user = {}
        if os.geteuid() == 0:
            try:
                user = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("root reads every file, and there is no user nobody to be")
            as_user = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[])
            readable = run(["test", "-r", os.path.join(SOURCE, "CMakeLists.txt")], **as_user)
            if readable.returncode != 0:
                not_here("root reads every file, and nobody cannot read the sources")

        def unreadable(folder):
            library = copy(LIBX, folder)
            os.chmod(library, 0)
            return library

        def in_a_shut_folder(folder):
            shut = os.path.join(folder, "shut")
            os.mkdir(shut)
            library = copy(LIBX, shut)
            os.chmod(shut, 0)
            return library
        for what, make in [("a file that may not be read", unreadable),
                           ("a file in a folder that may not be entered", in_a_shut_folder)]:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                os.chmod(work, 0o755)
                library = make(work)
                build = os.path.join(work, "build")
                os.mkdir(build)
                if as_user:
                    os.chown(build, as_user["user"], as_user["group"])
                try:
                    result = run([SETTINGS["CMAKE_COMMAND"], "-S", SOURCE, "--preset", PRESET,
                                  "-B", build, f"-DLIBX_LIBRARY={library}"],
                                 cwd=SOURCE, env=environment(), **as_user)
                finally:
                    os.chmod(os.path.dirname(library), 0o755)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(message(result.stderr),
                                 (f"LIBX_LIBRARY: {library}: cannot be read (permission denied)",
                                  []), result.stderr)

    def test_stand_in_preset_points_to_the_own_one_and_recovers(self):
        stand_in = PRESET.removesuffix("-own")
        with tempfile.TemporaryDirectory() as work:
            build = os.path.join(work, "build")
            library, _ = with_companion(work)
            self.assertEqual(configure(build, f"-DLIBX_LIBRARY={library}").returncode, 0)
            command = [SETTINGS["CMAKE_COMMAND"], "--preset", stand_in, "-B", build]
            mistaken = run(command + [f"-DLIBX_LIBRARY={LIBX}"], cwd=SOURCE, env=environment())
            self.assertNotEqual(mistaken.returncode, 0)
            self.assertIn(f"cmake --preset {PRESET}", " ".join(mistaken.stderr.split()))
            again = run(command, cwd=SOURCE, env=environment())
            self.assertEqual(again.returncode, 0, again.stderr)
            # Nothing copied for the own libx is left to pass for the stand-in.
            self.assertEqual(os.listdir(os.path.join(build, "bin")), [])


if __name__ == "__main__":
    main()
