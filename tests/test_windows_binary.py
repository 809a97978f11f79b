#!/usr/bin/env python3
"""Checks libx-menu.exe as Windows sees it, from llvm-readobj's reading of it.

  LIBX_MENU             the executable
  LIBX_MENU_VERSION     the version its properties must give
  LLVM_READOBJ          llvm-readobj
  CMAKE_COMMAND         cmake, for a second build
  LIBX_MENU_SOURCE_DIR  the sources, for a second build
"""

import os
import re
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

MENU = os.environ["LIBX_MENU"]


def readobj(*options):
    return subprocess.run(
        [os.environ["LLVM_READOBJ"], *options, MENU],
        capture_output=True, text=True, check=True,
    ).stdout


def resource(type_id, name_id=1):
    """The bytes of a resource, from llvm-readobj's hex dump of it."""
    listing = readobj("--coff-resources")
    entry = re.search(
        rf"Type: .*\(ID {type_id}\) \[.*?Name: \(ID {name_id}\) \[.*?Data \(\n(.*?)\n\s*\)",
        listing, re.DOTALL,
    )
    if entry is None:
        raise AssertionError(f"no resource of type {type_id}, id {name_id}")
    words = re.findall(r"^\s*[0-9A-F]+: ([0-9A-F ]+?)\s*\|", entry.group(1), re.MULTILINE)
    return bytes.fromhex("".join(words))


class TestHeaders(unittest.TestCase):
    def test_64_bit_console_program(self):
        headers = readobj("--file-headers")
        self.assertIn("Machine: IMAGE_FILE_MACHINE_AMD64", headers)
        self.assertIn("Magic: 0x20B", headers)  # PE32+
        self.assertIn("Subsystem: IMAGE_SUBSYSTEM_WINDOWS_CUI", headers)


class TestImports(unittest.TestCase):
    def test_only_the_system_and_libx_by_name(self):
        listing = readobj("--coff-imports")
        imports = {
            name: re.findall(r"Symbol: (\S+)", symbols)
            for name, symbols in re.findall(r"^Import \{\n  Name: (\S+)\n(.*?)^\}", listing,
                                            re.MULTILINE | re.DOTALL)
        }
        self.assertEqual(sorted(imports), ["KERNEL32.dll", "libx.dll", "msvcrt.dll"])
        self.assertEqual(sorted(imports["libx.dll"]), ["AOpen", "ASave"])

    def test_no_delayed_import(self):
        self.assertNotIn("DelayImport", readobj("--coff-imports"))
        self.assertIn("DelayImportDescriptorSize: 0x0\n", readobj("--file-headers"))


class TestResources(unittest.TestCase):
    def test_manifest(self):
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
        manifest = ElementTree.fromstring(resource(24))
        level = manifest.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                              "v3:requestedExecutionLevel", ns)
        self.assertEqual(level.attrib, {"level": "asInvoker", "uiAccess": "false"})
        identity = manifest.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
        self.assertEqual(identity.attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })

    def test_version_properties(self):
        strings = resource(16).decode("utf-16-le")
        version = os.environ["LIBX_MENU_VERSION"]
        for key, value in [("ProductName", "libx-menu"), ("ProductVersion", version),
                           ("FileVersion", version), ("FileDescription", "libx")]:
            self.assertRegex(strings, f"{key}\0+[^\0]*{re.escape(value)}", key)


class TestReproducible(unittest.TestCase):
    def test_second_build_gives_the_same_bytes(self):
        cmake = os.environ["CMAKE_COMMAND"]
        with tempfile.TemporaryDirectory() as build:
            for step in (["--preset", "windows", "-B", build],
                         ["--build", build, "--target", "libx-menu"]):
                subprocess.run([cmake, *step], cwd=os.environ["LIBX_MENU_SOURCE_DIR"],
                               check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(build, "bin", "libx-menu.exe"), "rb") as again:
                second = again.read()
        with open(MENU, "rb") as first:
            self.assertTrue(first.read() == second, "the two builds differ")


if __name__ == "__main__":
    unittest.main()
