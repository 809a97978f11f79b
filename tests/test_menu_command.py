#!/usr/bin/env python3
"""Runs tools/menu as the README shows it: piped choices in, nothing on
stdout but the menu's own output, and the menu's status out.  It runs in a
copy of the sources in a folder whose path holds a space, so that its builds
leave the build under test alone.

  LIBX_MENU_SOURCE_DIR  the sources, which are copied
  LIBX_MENU_BUILD       native or windows
  LIBX                  the stand-in libx of this build, to hand tools/menu as
                        a libx of one's own
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import PROMPT, line_end

BUILD = os.environ["LIBX_MENU_BUILD"]
SOURCES = os.environ["LIBX_MENU_SOURCE_DIR"]
UNDER_WINE = BUILD == "windows"
LINE_END = line_end(UNDER_WINE)
CHOICES = b"1 2 0\n"
USAGE = b"usage: tools/menu [native|windows|windows-x86|linux-aarch64|PATH-TO-LIBX]"
MENU_OUTPUT = PROMPT + b"AOpen called" + LINE_END + PROMPT + b"ASave called" + LINE_END + PROMPT
# A cold build, and under Wine a new prefix, take a while on a small machine.
BUILD_TIMEOUT = 600
# Refuses in place of apt-get, should tools/menu find a package missing.
NO_APT_GET = "#!/bin/sh\necho 'apt-get: the tests never install packages' >&2\nexit 100\n"


def copy_sources(to):
    """The files that git tracks or would, as they stand now; outside a git
    work tree, everything but build/ and .git."""
    try:
        listed = subprocess.run(
            ["git", "-C", SOURCES, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        shutil.copytree(SOURCES, to, symlinks=True, ignore=shutil.ignore_patterns("build", ".git"))
        return
    for name in filter(None, os.fsdecode(listed).split("\0")):
        source = os.path.join(SOURCES, name)
        if os.path.lexists(source):  # not deleted since
            os.makedirs(os.path.dirname(os.path.join(to, name)), exist_ok=True)
            shutil.copy2(source, os.path.join(to, name), follow_symlinks=False)


def holders(pipe):
    """The other processes that still hold an end of this pipe."""
    wanted = f"pipe:[{os.fstat(pipe.fileno()).st_ino}]"
    found = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if int(pid) != os.getpid() and any(
                    os.readlink(f"/proc/{pid}/fd/{fd}") == wanted for fd in fds):
                with open(f"/proc/{pid}/comm") as comm:
                    found.add(comm.read().strip())
        except OSError:
            pass  # gone, or not ours to look at
    return found


class Copy:
    """A copy of the sources, with a home folder and a folder to run in."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="menu command ")
        self.sources = os.path.join(self.top, "libx menu")
        copy_sources(self.sources)
        self.menu_command = os.path.join(self.sources, "tools", "menu")
        self.home = os.path.join(self.top, "home")
        os.mkdir(self.home)
        tools = os.path.join(self.top, "tools")
        os.mkdir(tools)
        with open(os.path.join(tools, "apt-get"), "w") as apt_get:
            apt_get.write(NO_APT_GET)
        os.chmod(os.path.join(tools, "apt-get"), 0o755)
        # No WINEPREFIX of the caller's: the menu's own default is used.
        self.environment = {name: value for name, value in os.environ.items()
                            if name != "WINEPREFIX"}
        self.environment.update(HOME=self.home,
                                PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        self.prefix = os.path.join(self.sources, "build", "windows", "wineprefix")

    def run(self, *arguments, **options):
        return subprocess.run([self.menu_command, *arguments], env=self.environment,
                              capture_output=True, timeout=BUILD_TIMEOUT, **options)

    def run_piped(self, folder, build=BUILD, **variables):
        """stdout, stderr and status of the menu given CHOICES, with a
        relative LIBX_STANDIN_LOG, and who held the output once it had left."""
        menu = subprocess.Popen([self.menu_command, build], cwd=folder,
                                env=dict(self.environment, LIBX_STANDIN_LOG="calls.log",
                                         **variables),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        menu.stdin.write(CHOICES)
        menu.stdin.close()
        status = menu.wait(timeout=BUILD_TIMEOUT)
        held = holders(menu.stdout) | holders(menu.stderr)
        stdout, stderr = menu.stdout.read(), menu.stderr.read()
        menu.stdout.close()
        menu.stderr.close()
        return stdout, stderr, status, held

    def wineserver(self, *arguments):
        subprocess.run(["wineserver", *arguments], env=dict(os.environ, WINEPREFIX=self.prefix),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)

    def remove(self):
        if UNDER_WINE:
            self.wineserver("--kill")
            self.wineserver("--wait")
        shutil.rmtree(self.top)


class TestMenuCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.copy = Copy()
        # The first run builds the copy and, under Wine, makes its prefix and
        # starts Wine from cold, as on a fresh machine.
        cls.first_folder = tempfile.mkdtemp(dir=cls.copy.top)
        cls.first_run = cls.copy.run_piped(cls.first_folder)

    @classmethod
    def tearDownClass(cls):
        cls.copy.remove()

    def change_preset(self):
        presets = os.path.join(self.copy.sources, "CMakePresets.json")
        with open(presets) as file:
            document = json.load(file)
        document["configurePresets"][0]["cacheVariables"]["LIBX_MENU_PRESET_MARK"] = "changed"
        with open(presets, "w") as file:
            json.dump(document, file, indent=2)

    def cache_holds_the_change(self):
        with open(os.path.join(self.copy.sources, "build", BUILD, "CMakeCache.txt")) as cache:
            values = [line.rstrip("\n").partition("=")[2] for line in cache
                      if line.startswith("LIBX_MENU_PRESET_MARK:")]
        self.assertEqual(values, ["changed"], "the changed preset did not reach the build's cache")

    def start_server_by_hand(self):
        # A server without Wine's background programs, as a user may have
        # left one: the program's own wine would start them on its output.
        self.copy.wineserver("--kill")
        self.copy.wineserver("--wait")
        self.copy.wineserver("--persistent=60")

    def prefix_is_in_the_tree(self):
        self.assertTrue(os.path.exists(os.path.join(self.copy.prefix, "system.reg")),
                        "the Wine prefix was not made in the build tree")

    def renamed_libx(self, name):
        folder = tempfile.mkdtemp(dir=self.copy.top)
        return shutil.copy(os.environ["LIBX"], os.path.join(folder, name))

    def cache_names(self, preset, library):
        with open(os.path.join(self.copy.sources, "build", preset, "CMakeCache.txt")) as cache:
            values = [line.rstrip("\n").partition("=")[2] for line in cache
                      if line.startswith("LIBX_LIBRARY:")]
        self.assertEqual(values, [os.path.realpath(library)], "the build kept an earlier libx")

    def run_after(self, before=None, build=BUILD, **variables):
        """The caller's folder, and the outcome of a run after a change."""
        if before:
            before()
        folder = tempfile.mkdtemp(dir=self.copy.top)
        return folder, self.copy.run_piped(folder, build, **variables)

    def test_piped_choices_get_the_menu_alone(self):
        # what, the run, and what is checked after it
        rows = [
            ("the first run, which builds", lambda: (self.first_folder, self.first_run),
             self.prefix_is_in_the_tree if UNDER_WINE else None),
            ("a second run", self.run_after, None),
            ("an exported CDPATH", lambda: self.run_after(CDPATH=".:/x"), None),
            ("a libx of one's own, named by its path",
             lambda: self.run_after(build=os.environ["LIBX"]), None),
        ]
        if UNDER_WINE:
            renamed = self.renamed_libx("libx.so")
            rows += [
                ("a server started by hand",
                 lambda: self.run_after(self.start_server_by_hand), None),
                # The name leads to the native build first, whose configure
                # names the build that fits, which had another libx.
                ("a libx of one's own named as a Linux library",
                 lambda: self.run_after(build=renamed),
                 lambda: self.cache_names("windows-own", renamed)),
            ]
        # Last, as a changed preset has every tree configured again.
        rows.append(("a changed preset", lambda: self.run_after(self.change_preset),
                     self.cache_holds_the_change))
        for what, run, after in rows:
            with self.subTest(what):
                folder, (stdout, stderr, status, held) = run()
                self.assertEqual(stderr, b"")
                self.assertEqual(stdout, MENU_OUTPUT)
                self.assertEqual(status, 1)
                self.assertEqual(held, set(), "the output outlives the menu")
                self.assertEqual(os.listdir(self.copy.home), [], "nothing may go into the home folder")
                # The menu ran in the caller's folder, where the relative log went.
                self.assertEqual(os.listdir(folder), ["calls.log"])
                with open(os.path.join(folder, "calls.log")) as log:
                    self.assertEqual(log.read().split(), ["AOpen", "ASave"])
                if after:
                    after()

    def test_a_signal_reaches_the_menu(self):
        menu = subprocess.Popen([self.copy.menu_command, BUILD], env=self.copy.environment,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        try:
            # Once the prompt shows, the menu is running in the command's place.
            self.assertEqual(os.read(menu.stdout.fileno(), len(PROMPT)), PROMPT)
            menu.send_signal(signal.SIGTERM)
            self.assertEqual(menu.wait(timeout=30), -signal.SIGTERM)
            self.assertEqual(holders(menu.stdout), set(), "the menu outlives the command")
        finally:
            menu.kill()
            menu.wait()
            menu.stdin.close()
            menu.stdout.close()

    def test_wrong_uses_are_refused(self):
        # command, and what its message holds
        rows = [
            (["menu", "macos"], USAGE),
            (["menu", "native", "windows"], USAGE),
            (["menu", "-h"], USAGE),
            # Uses are matched whole: none of these is a pattern, and the
            # words of needs.txt's comments are no packages.
            (["install-needs", "."], b"no such use: ."),
            (["install-needs", "#"], b"no such use: #"),
            (["install-needs", "nat.ve"], b"no such use: nat.ve"),
        ]
        for command, message in rows:
            with self.subTest(command=command):
                result = subprocess.run([os.path.join(self.copy.sources, "tools", command[0]),
                                         *command[1:]], env=self.copy.environment,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, b"")


    def test_a_libx_that_fits_no_build_gets_one_line(self):
        # what, the library named, and the words of the line
        with tempfile.TemporaryDirectory() as work:
            other = os.path.join(work, os.path.basename(os.environ["LIBX"]))
            shutil.copy(os.environ["LIBX"], other)
            with open(other, "r+b") as library:
                header = library.read(64)
                offset = int.from_bytes(header[0x3C:0x40], "little") + 4 if UNDER_WINE else 18
                library.seek(offset)
                library.write((0xAA64 if UNDER_WINE else 243).to_bytes(2, "little"))
            rows = [
                ("a library for another machine", other,
                 "a DLL for a machine that" if UNDER_WINE else "a library for 64-bit RISC-V"),
                ("no such file", os.path.join(work, "nowhere", "libx.so"), "no such file"),
            ]
            for what, library, words in rows:
                with self.subTest(what):
                    result = self.copy.run(library, input=b"0\n")
                    self.assertEqual(result.returncode, 125)
                    self.assertEqual(result.stdout, b"")
                    lines = result.stderr.decode().splitlines()
                    self.assertEqual(len(lines), 1, result.stderr)
                    self.assertTrue(lines[0].startswith(f"tools/menu: {library}: {words}"), lines)


class TestFailingBuild(unittest.TestCase):
    def test_a_failing_build_gives_125_and_its_log(self):
        copy = Copy()
        try:
            with open(os.path.join(copy.sources, "src", "main.cpp"), "a") as source:
                source.write("\n#error broken on purpose\n")
            result = copy.run(BUILD, input=CHOICES)
        finally:
            copy.remove()
        self.assertEqual(result.returncode, 125)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"broken on purpose", result.stderr)
        self.assertIn(f"the {BUILD} build failed".encode(), result.stderr)


if __name__ == "__main__":
    unittest.main()
