#!/usr/bin/env python3
"""Checks libx-menu.exe as Windows sees it, from llvm-readobj's reading of it."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import C_LOCALE, MACHINES, SETTINGS, main

MENU = SETTINGS["LIBX_MENU"]

# What the file headers say for each processor: the machine, the optional
# header's magic, and the hardening flags.  High-entropy addresses need
# 64-bit ones.
HEADERS = {
    "x86_64": ("AMD64", "0x20B", ["DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"]),  # PE32+
    "i686": ("I386", "0x10B", ["DYNAMIC_BASE", "NX_COMPAT"]),  # PE32
}
MACHINE, MAGIC, HARDENING = HEADERS[MACHINES[SETTINGS["LIBX_MENU_BUILD"]]["processor"]]


def readobj(*options):
    return subprocess.run(
        [SETTINGS["LLVM_READOBJ"], *options, MENU],
        capture_output=True, text=True, check=True, env=C_LOCALE,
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


def version_info_tree(data, offset=0):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, children by key)."""
    length, value_length, text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = data.index(b"\0\0", offset + 6)
    while (key_end - offset - 6) % 2:
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[offset + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    size = value_length * 2 if text else value_length
    value = data[position:position + size]
    position = (position + size + 3) & ~3
    children = {}
    while position < end:
        child = version_info_tree(data, position)
        children[child[0]] = child
        position = (position + struct.unpack_from("<H", data, position)[0] + 3) & ~3
    return key, value, children


class TestHeaders(unittest.TestCase):
    def test_console_program_for_the_machine(self):
        headers = readobj("--file-headers")
        # The first Magic is the optional header's, the DOS header's follows.
        found = [re.search(rf"^\s*{name}: (\S+)", headers, re.MULTILINE).group(1)
                 for name in ["Machine", "Magic", "Subsystem"]]
        self.assertEqual(found, [f"IMAGE_FILE_MACHINE_{MACHINE}", MAGIC,
                                 "IMAGE_SUBSYSTEM_WINDOWS_CUI"])

    def test_hardened(self):
        flags = re.findall(r"IMAGE_DLL_CHARACTERISTICS_(\w+) ", readobj("--file-headers"))
        self.assertEqual(sorted(flags), HARDENING)


class TestImports(unittest.TestCase):
    def test_only_the_system_and_libx_by_name(self):
        listing = readobj("--coff-imports")
        imports = {
            name: re.findall(r"Symbol: (\S+)", symbols)
            for name, symbols in re.findall(r"^Import \{\n  Name: (\S+)\n(.*?)^\}", listing,
                                            re.MULTILINE | re.DOTALL)
        }
        # Windows looks DLLs up in any letter case.
        libx = SETTINGS["LIBX_NAME"]
        self.assertEqual(sorted(name.lower() for name in imports),
                         sorted(["kernel32.dll", "msvcrt.dll", libx.lower()]))
        self.assertEqual(sorted(imports[libx]), ["AOpen", "ASave"])

    def test_exports_nothing(self):
        self.assertNotIn("Export {", readobj("--coff-exports"))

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

    def test_version_resource(self):
        key, fixed, children = version_info_tree(resource(16))
        self.assertEqual(key, "VS_VERSION_INFO")
        signature, _, *words = struct.unpack("<13I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        file_ms, file_ls, product_ms, product_ls, _, flags, _, file_type, _, _, _ = words
        major, minor, patch = (int(part) for part in SETTINGS["LIBX_MENU_VERSION"].split("."))
        for what, ms, ls in [("file", file_ms, file_ls), ("product", product_ms, product_ls)]:
            self.assertEqual((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF),
                             (major, minor, patch, 0), f"{what} version")
        self.assertEqual(flags, 0)
        self.assertEqual(file_type, 1)  # VFT_APP, an application

        [(language, _, strings)] = children["StringFileInfo"][2].values()
        self.assertEqual(language, "040904B0")
        version = SETTINGS["LIBX_MENU_VERSION"]
        self.assertEqual({name: value.decode("utf-16-le").rstrip("\0")
                          for name, value, _ in strings.values()}, {
            "FileDescription": "Calls AOpen or ASave of libx from a one-line menu",
            "FileVersion": version,
            "InternalName": "libx-menu",
            "OriginalFilename": "libx-menu.exe",
            "ProductName": "libx-menu",
            "ProductVersion": version,
        })


class TestReproducible(unittest.TestCase):
    def test_second_build_gives_the_same_bytes(self):
        cmake = SETTINGS["CMAKE_COMMAND"]
        with tempfile.TemporaryDirectory() as build:
            for step in (["--preset", SETTINGS["LIBX_MENU_BUILD"], "-B", build],
                         ["--build", build, "--target", "libx-menu"]):
                subprocess.run([cmake, *step], cwd=SETTINGS["LIBX_MENU_SOURCE_DIR"],
                               check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(build, "bin", "libx-menu.exe"), "rb") as again:
                second = again.read()
        with open(MENU, "rb") as first:
            self.assertTrue(first.read() == second, "the two builds differ")

    def test_an_edited_manifest_is_built_in_by_the_next_build(self):
        cmake = SETTINGS["CMAKE_COMMAND"]
        with tempfile.TemporaryDirectory() as work:
            sources = os.path.join(work, "sources")
            shutil.copytree(SETTINGS["LIBX_MENU_SOURCE_DIR"], sources,
                            ignore=shutil.ignore_patterns(".git", "build"))
            build = os.path.join(work, "build")
            subprocess.run([cmake, "--preset", SETTINGS["LIBX_MENU_BUILD"], "-B", build],
                           cwd=sources, check=True, stdout=subprocess.DEVNULL)
            manifest = os.path.join(sources, "src", "libx-menu.manifest")
            for level in ("asInvoker", "requireAdministrator"):
                with open(manifest) as file:
                    text = file.read()
                with open(manifest, "w") as file:
                    file.write(re.sub(r'level="\w+"', f'level="{level}"', text))
                subprocess.run([cmake, "--build", build, "--target", "libx-menu"],
                               check=True, stdout=subprocess.DEVNULL)
                with open(os.path.join(build, "bin", "libx-menu.exe"), "rb") as built:
                    self.assertTrue(f'level="{level}"'.encode() in built.read(),
                                    f"the program's manifest does not ask for {level}")


if __name__ == "__main__":
    main()
