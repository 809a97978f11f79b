"""What the suites share: the prompt, the stand-in's line ends, what starts
the program, and how a case that needs a missing tool says so.

  LIBX_MENU_LAUNCHER   what starts the program: empty for a native build,
                       tools/wine for a Windows one, qemu-user and its
                       options for another machine's; a CMake list, whose
                       items may hold spaces
  LIBX_MENU            the program: a Windows one, named .exe, runs under
                       Wine
  CI                   when set, a missing tool fails the case instead of
                       skipping it
"""

import os
import unittest

PROMPT = b"Enter 1 = AOpen, 2 = ASave, 0 = Exit ->"

LAUNCHER = [item for item in os.environ.get("LIBX_MENU_LAUNCHER", "").split(";") if item]
UNDER_WINE = os.environ.get("LIBX_MENU", "").endswith(".exe")

# The tools' own words, in the language that the checks read.
C_LOCALE = dict(os.environ, LC_ALL="C", LANGUAGE="")


def line_end(windows):
    """The stand-in's line end: C stdio on Windows writes CRLF."""
    return b"\r\n" if windows else b"\n"


def need(variable, what=None):
    """The tool that the environment variable names.  Without it the case is
    skipped, saying what it needs, or under CI fails."""
    value = os.environ.get(variable)
    if value:
        return value
    words = f"needs {what or variable}, which was not found"
    if os.environ.get("CI"):
        raise AssertionError(f"{words}; CI runs every case")
    raise unittest.SkipTest(words)
