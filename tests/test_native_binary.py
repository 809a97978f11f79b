#!/usr/bin/env python3
"""Checks the Linux libx-menu as the loader sees it, from readelf's reading
of it."""

import os
import platform
import re
import subprocess
import unittest

from harness import C_LOCALE, MACHINES, SETTINGS, glibc_needed, main

MENU = SETTINGS["LIBX_MENU"]
READELF = SETTINGS["READELF"]
# The machine of the ELF header, as readelf names it.
MACHINE = MACHINES[SETTINGS["LIBX_MENU_BUILD"]]["header"]


def readelf(*options):
    return subprocess.run(
        [READELF, "--wide", *options, MENU],
        capture_output=True, text=True, check=True, env=C_LOCALE,
    ).stdout


def dynamic_entries(tag):
    return re.findall(rf"\({tag}\)\s+(.*)", readelf("--dynamic"))


class TestLoading(unittest.TestCase):
    def test_for_the_machine(self):
        machine = re.search(r"Machine:\s+(.*)", readelf("--file-header")).group(1)
        self.assertEqual(machine, MACHINE)

    def test_needs_libx_and_glibc_alone(self):
        needed = [re.search(r"\[(.*)\]", entry).group(1) for entry in dynamic_entries("NEEDED")]
        libx, *glibc = needed
        self.assertEqual(libx, SETTINGS["LIBX_NAME"])
        self.assertIn("libc.so.6", glibc)
        for name in glibc:
            self.assertRegex(name, r"^(libc\.so\.6|libm\.so\.6|ld-linux[-\w.]*\.so\.\d)$",
                             "the C++ runtime is built in; nothing but glibc may be needed")

    def test_names_are_bound_at_start(self):
        flags = " ".join(dynamic_entries("FLAGS") + dynamic_entries("FLAGS_1"))
        self.assertRegex(flags, r"\bBIND_NOW\b|\bNOW\b")

    def test_looks_beside_itself_for_libx_and_what_libx_loads(self):
        # An RPATH, which the loader also searches for libx's own libraries,
        # and before LD_LIBRARY_PATH; a RUNPATH would serve libx alone.
        self.assertEqual(dynamic_entries("RPATH"), ["Library rpath: [$ORIGIN:$ORIGIN/../lib]"])
        self.assertEqual(dynamic_entries("RUNPATH"), [])

    def test_exports_nothing(self):
        # Not even the built-in C++ runtime, whose names a libx that loads
        # its own would otherwise bind to.
        exported = [line.split()[-1] for line in readelf("--dyn-syms").splitlines()
                    if re.match(r"\s*\d+:", line) and line.split()[4] != "LOCAL"
                    and line.split()[6] != "UND"]
        self.assertEqual(exported, [])

    def test_runs_on_the_glibc_it_was_built_with(self):
        # The built-in C++ runtime asks for the glibc that it was built for.
        # Built on Debian 12, the program runs on Ubuntu 22.04's as well.
        built_with = tuple(int(part) for part in
                           os.confstr("CS_GNU_LIBC_VERSION").split()[-1].split("."))
        floors = [("the glibc of the system that built it", built_with)]
        try:
            system = platform.freedesktop_os_release()
        except OSError:
            system = {}
        if (system.get("ID"), system.get("VERSION_ID")) == ("debian", "12"):
            floors.append(("Ubuntu 22.04's, built on Debian 12", (2, 35)))
        needed = glibc_needed(READELF, MENU)
        for name, floor in floors:
            with self.subTest(name):
                self.assertLessEqual(needed, floor)


if __name__ == "__main__":
    main()
