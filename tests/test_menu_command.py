#!/usr/bin/env python3
"""Runs tools/menu as the README shows it: piped choices in, nothing on
stdout but the menu's own output, and the menu's status out.  It runs in a
copy of the sources in a folder whose path holds a space, so that its builds
leave the build under test alone.  Under Wine all but TestFromCold run in
the tree's prefix, ready: that one makes the copy's own.

Other libraries are built from the stand-in's and the fixtures' sources with
the compilers of the other machines.  A row that needs another machine's
tools, as tools/install-needs names them, is skipped without them, saying
which, or under CI fails: the tests never install packages.
"""

import glob
import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (MACHINES, PROMPT, SETTINGS, c_compiler, holders, line_end, main,
                     only_for, signalled_at_the_prompt)

BUILD = SETTINGS["LIBX_MENU_BUILD"]
SOURCES = SETTINGS["LIBX_MENU_SOURCE_DIR"]
LIBX = SETTINGS["LIBX"]
SYSTEM = MACHINES[BUILD]["system"]
UNDER_WINE = SYSTEM == "Windows"
LINE_END = line_end(UNDER_WINE)
CHOICES = b"1 2 0\n"
USAGE = f"usage: tools/menu [{'|'.join(MACHINES)}|PATH-TO-LIBX]".encode()
MENU_OUTPUT = PROMPT + b"AOpen called" + LINE_END + PROMPT + b"ASave called" + LINE_END + PROMPT
# A cold build, and under Wine a new prefix, take a while on a small machine.
BUILD_TIMEOUT = 600
# Refuses in place of apt-get, should tools/menu find a package missing.
NO_APT_GET = "#!/bin/sh\necho 'apt-get: the tests never install packages' >&2\nexit 100\n"
# The build of a libx for another machine that a preset builds for: the
# first other one of this system.
OTHER = next(preset for preset, row in MACHINES.items()
             if row["system"] == SYSTEM and preset != BUILD)
# Where tools/menu would go by a library's name alone: the first machine of
# the system.
GUESS = next(preset for preset, row in MACHINES.items() if row["system"] == SYSTEM) + "-own"


def build_libx(folder, build, source="libx-standin/libx.c", *options):
    """A libx built from the sources for the machine of build, in folder,
    and with its import library beside it on Windows."""
    os.makedirs(folder, exist_ok=True)
    name = "libx.dll" if MACHINES[build]["system"] == "Windows" else "libx.so"
    library = os.path.join(folder, name)
    implib = ["-Wl,--out-implib," + library + ".a"] if name == "libx.dll" else ["-fPIC"]
    subprocess.run([c_compiler(build), "-shared", "-o", library, *implib, "-DLIBX_BUILDING",
                    *options, "-I", os.path.join(SOURCES, "include"),
                    os.path.join(SOURCES, source)], check=True)
    return library


def need_tools_of(use):
    """Skips the case, or under CI fails it, unless the tools that
    tools/install-needs names for that use are all here."""
    checked = subprocess.run([os.path.join(SOURCES, "tools", "install-needs"), "-n", use],
                             capture_output=True, text=True)
    if checked.returncode == 0:
        return
    words = f"needs the tools of {use}, {checked.stderr.strip()}"
    if os.environ.get("CI"):
        raise AssertionError(f"{words}; CI runs every case")
    raise unittest.SkipTest(words)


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


def processes_in(folder):
    """The commands of the processes that name something in folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                command = cmdline.read()
        except OSError:
            continue
        if os.fsencode(folder) in command:
            found.append(command.replace(b"\0", b" ").decode(errors="replace"))
    return found


class Copy:
    """A copy of the sources, with a home folder and a folder to run in."""

    def __init__(self, ready_prefix=None):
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
        # No WINEPREFIX of the caller's: the menu's own default is used, and
        # made on the first run, unless a prefix that is ready is given.
        self.environment = {name: value for name, value in os.environ.items()
                            if name != "WINEPREFIX"}
        self.environment.update(HOME=self.home,
                                PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        self.ready_prefix = ready_prefix
        if ready_prefix:
            self.environment.update(WINEPREFIX=ready_prefix)
        self.prefix = ready_prefix or os.path.join(self.sources, "build", "windows", "wineprefix")

    def move(self, to):
        """Moves the checkout, its build trees with it."""
        os.rename(self.sources, to)
        self.sources = to
        self.menu_command = os.path.join(to, "tools", "menu")
        if not self.ready_prefix:
            self.prefix = os.path.join(to, "build", "windows", "wineprefix")

    def run(self, *arguments, tool="menu", **options):
        return subprocess.run([os.path.join(self.sources, "tools", tool), *arguments],
                              env=self.environment, capture_output=True, timeout=BUILD_TIMEOUT,
                              **options)

    def run_piped(self, folder, command=None, build=BUILD, **environment):
        """stdout, stderr and status of the menu given CHOICES, with a
        relative LIBX_STANDIN_LOG, and who held the output once it had left.
        Every log of the build is emptied first, to show what this run did."""
        for name in glob.glob(os.path.join(glob.escape(self.sources), "build", "*.log")):
            open(name, "w").close()
        menu = subprocess.Popen([command or self.menu_command, build], cwd=folder,
                                env=dict(self.environment, LIBX_STANDIN_LOG="calls.log",
                                         **environment),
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
        if UNDER_WINE and not self.ready_prefix:
            self.wineserver("--kill")
            self.wineserver("--wait")
        shutil.rmtree(self.top)


class CopiedCheckout(unittest.TestCase):
    """A copy of the sources, built by a first run of tools/menu."""
    # Whether the first run also makes the copy's own Wine prefix and starts
    # Wine from cold, as on a fresh machine, or runs in the suite's, ready.
    FROM_COLD = False

    @classmethod
    def setUpClass(cls):
        cls.copy = Copy(None if cls.FROM_COLD else os.environ.get("WINEPREFIX"))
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

    def cached(self, preset, name):
        with open(os.path.join(self.copy.sources, "build", preset, "CMakeCache.txt")) as cache:
            return [line.rstrip("\n").partition("=")[2] for line in cache
                    if line.startswith(name + ":")]

    def cache_holds_the_change(self, preset=BUILD):
        self.assertEqual(self.cached(preset, "LIBX_MENU_PRESET_MARK"), ["changed"],
                         f"the changed preset did not reach the cache of {preset}")

    def logs_saying(self, words, sources=None):
        """The logs of the build that hold these words."""
        found = []
        for name in sorted(glob.glob(os.path.join(glob.escape(sources or self.copy.sources),
                                                  "build", "*.log"))):
            with open(name) as log:
                if words in log.read():
                    found.append(os.path.basename(name))
        return found

    def configured_nothing(self):
        self.assertEqual(self.logs_saying("-- Configuring"), [], "a tree was configured")

    def configured_afresh(self, preset, sources=None):
        self.assertIn(f"{preset}.log", self.logs_saying("configuring it afresh", sources))
        self.assertEqual(self.cached(preset, "CMAKE_GENERATOR"), ["Ninja"])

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
        return shutil.copy(LIBX, os.path.join(folder, name))

    def cache_names(self, preset, library):
        self.assertEqual(self.cached(preset, "LIBX_LIBRARY"), [os.path.realpath(library)],
                         f"the {preset} tree does not name {library}")

    def no_tree_of(self, preset):
        for left in (preset, f"{preset}.log"):
            self.assertFalse(os.path.exists(os.path.join(self.copy.sources, "build", left)),
                             f"build/{left} was left")

    def other_machine_left_this_tree(self):
        """The library of the other machine went to its own tree, and this
        machine's tree still names its own, and builds."""
        self.cache_names(f"{OTHER}-own", self.other_libx)
        self.cache_names(f"{BUILD}-own", LIBX)
        built = subprocess.run(["cmake", "--build", "--preset", f"{BUILD}-own"],
                               cwd=self.copy.sources, env=self.copy.environment,
                               capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)

    def move_the_checkout(self):
        self.old_place = self.copy.sources
        self.copy.move(os.path.join(self.copy.top, "moved menu"))

    def nothing_at_the_old_place(self):
        self.assertFalse(os.path.exists(self.old_place), "the run wrote at the checkout's old place")
        self.configured_afresh(BUILD)

    def run_in_a_copy(self):
        """A run in a copy of the checkout and its trees; under Wine in the
        prefix of the checkout, whose copy would take a while."""
        copied = os.path.join(self.copy.top, "copied menu")
        shutil.copytree(self.copy.sources, copied, symlinks=True,
                        ignore=shutil.ignore_patterns("wineprefix", "*.log"))
        self.addCleanup(shutil.rmtree, copied)
        tree = os.path.join(self.copy.sources, "build", BUILD)
        self.untouched = {name: os.stat(os.path.join(tree, name)).st_mtime_ns
                          for name in ("CMakeCache.txt", "build.ninja")}
        folder = tempfile.mkdtemp(dir=self.copy.top)
        return folder, self.copy.run_piped(folder, os.path.join(copied, "tools", "menu"),
                                           WINEPREFIX=self.copy.prefix)

    def the_copy_alone_configured(self):
        self.configured_afresh(BUILD, os.path.join(self.copy.top, "copied menu"))
        tree = os.path.join(self.copy.sources, "build", BUILD)
        self.assertEqual({name: os.stat(os.path.join(tree, name)).st_mtime_ns
                          for name in self.untouched}, self.untouched, "the copied tree changed")

    def make_the_tree_by_hand(self, generator, preset=BUILD, *options):
        # Made afresh with another generator; the Wine prefix in it stays.
        tree = os.path.join(self.copy.sources, "build", preset)
        for name in os.listdir(tree):
            if name != "wineprefix":
                path = os.path.join(tree, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        subprocess.run(["cmake", "--preset", preset, "-G", generator, *options],
                       cwd=self.copy.sources, env=self.copy.environment, capture_output=True,
                       check=True, timeout=BUILD_TIMEOUT)

    def make_the_tree_again_by_hand(self, generator, preset=BUILD):
        # The README's way over a tree as tools/menu left it, Ninja's.
        tree = os.path.join(self.copy.sources, "build", preset)
        self.assertTrue(os.path.exists(os.path.join(tree, "CMakeCache.txt")), "no tree to make again")
        subprocess.run(["cmake", "--preset", preset, "-G", generator, "--fresh"],
                       cwd=self.copy.sources, env=self.copy.environment, capture_output=True,
                       check=True, timeout=BUILD_TIMEOUT)

    def run_after(self, before=None, build=BUILD, **environment):
        """The caller's folder, and the outcome of a run after a change."""
        if before:
            before()
        folder = tempfile.mkdtemp(dir=self.copy.top)
        return folder, self.copy.run_piped(folder, build=build, **environment)

    def run_by_a_relative_path(self, **environment):
        # A path that CDPATH would be searched for: neither absolute nor ./.
        folder = tempfile.mkdtemp(dir=self.copy.top)
        os.symlink(self.copy.sources, os.path.join(folder, "the menu"))
        command = os.path.join("the menu", "tools", "menu")
        return folder, self.copy.run_piped(folder, command, **environment)

    def break_the_prefix(self):
        os.remove(os.path.join(self.copy.prefix, "drive_c/windows/system32/kernel32.dll"))

    def prefix_is_whole(self):
        self.assertTrue(os.path.exists(os.path.join(
            self.copy.prefix, "drive_c/windows/system32/kernel32.dll")), "the prefix is not made again")

    def add_a_warning(self):
        # Configured again, as CI would configure it.
        with open(os.path.join(self.copy.sources, "src", "main.cpp"), "a") as source:
            source.write("\nstatic int unused_on_purpose;\n")
        presets = os.path.join(self.copy.sources, "CMakePresets.json")
        os.utime(presets, (time.time() + 5, time.time() + 5))

    def take_the_warning_out(self):
        shutil.copy2(os.path.join(SOURCES, "src", "main.cpp"),
                     os.path.join(self.copy.sources, "src", "main.cpp"))

    def other_machines_libx(self):
        need_tools_of(OTHER)
        if not hasattr(self, "other_libx"):
            self.other_libx = build_libx(os.path.join(self.copy.top, OTHER), OTHER)
        return self.run_after(build=self.other_libx)

    def linux_guess(self, renamed):
        need_tools_of("native")
        return self.run_after(build=renamed)



class TestFromCold(CopiedCheckout):
    FROM_COLD = True

    def test_piped_choices_get_the_menu_alone(self):
        libx = LIBX
        # what, the run, and what is checked after it
        rows = [
            ("the first run, which builds", lambda: (self.first_folder, self.first_run),
             self.prefix_is_in_the_tree if UNDER_WINE else None),
            ("a second run", self.run_after, self.configured_nothing),
            # No tree of the machine that the name alone suggests is made.
            ("a libx of one's own, named by its path", lambda: self.run_after(build=libx),
             lambda: GUESS == f"{BUILD}-own" or self.no_tree_of(GUESS)),
            ("the same libx again", lambda: self.run_after(build=libx), self.configured_nothing),
            # Not configured on a guess, the tree of this machine builds on.
            (f"a libx for {OTHER} after it", self.other_machines_libx,
             self.other_machine_left_this_tree),
            (f"the libx for {OTHER} again", self.other_machines_libx, self.configured_nothing),
            ("the first libx once more", lambda: self.run_after(build=libx),
             self.configured_nothing),
        ]
        if UNDER_WINE:
            renamed = self.renamed_libx("libx.so")
            sdk = build_libx(os.path.join(self.copy.top, "sdk", "lib"), BUILD) + ".a"
            rows += [
                ("a server started by hand", lambda: self.run_after(self.start_server_by_hand), None),
                ("a prefix in the tree without kernel32.dll",
                 lambda: self.run_after(self.break_the_prefix), self.prefix_is_whole),
                # The file, not its name, leads to the build that fits,
                # which had another libx; no native tree is made.
                ("a libx of one's own named as a Linux library", lambda: self.linux_guess(renamed),
                 lambda: (self.cache_names(f"{BUILD}-own", renamed), self.no_tree_of("native-own"))),
                ("an import library, with its DLL beside it", lambda: self.run_after(build=sdk),
                 lambda: self.cache_names(f"{BUILD}-own", sdk)),
            ]
        rows += [
            # Through a symbolic link the tree is still the checkout's own.
            ("CDPATH exported", lambda: self.run_by_a_relative_path(CDPATH=".:/nowhere"),
             self.configured_nothing),
            # Warnings fail only the test runs' builds.
            ("CI set, and a warning in the sources",
             lambda: self.run_after(self.add_a_warning, CI="1"), self.take_the_warning_out),
            # Trees that CMake would refuse, or that would build elsewhere.
            ("the checkout moved", lambda: self.run_after(self.move_the_checkout),
             self.nothing_at_the_old_place),
            ("a libx of one's own, after the move", lambda: self.run_after(build=libx),
             lambda: self.configured_afresh(f"{BUILD}-own")),
            ("a copy of the checkout", self.run_in_a_copy, self.the_copy_alone_configured),
            ("a tree made by hand with Unix Makefiles",
             lambda: self.run_after(lambda: self.make_the_tree_by_hand("Unix Makefiles")),
             lambda: self.configured_afresh(BUILD)),
            # The README's way to other generators, which put the program
            # into bin/<config>.
            ("a tree made by hand with Ninja Multi-Config",
             lambda: self.run_after(lambda: self.make_the_tree_by_hand("Ninja Multi-Config")),
             lambda: self.configured_afresh(BUILD)),
            ("the tree that tools/menu made, made again by hand with Ninja Multi-Config",
             lambda: self.run_after(lambda: self.make_the_tree_again_by_hand("Ninja Multi-Config")),
             lambda: self.configured_afresh(BUILD)),
            ("a libx of one's own, after a tree of its made with Ninja Multi-Config",
             lambda: self.run_after(lambda: self.make_the_tree_by_hand(
                 "Ninja Multi-Config", f"{BUILD}-own", f"-DLIBX_LIBRARY={libx}"), build=libx),
             lambda: self.configured_afresh(f"{BUILD}-own")),
            # Last, as a changed preset has every tree configured again.
            ("a changed preset", lambda: self.run_after(self.change_preset),
             self.cache_holds_the_change),
            ("a libx of one's own, after the change", lambda: self.run_after(build=libx),
             lambda: self.cache_holds_the_change(f"{BUILD}-own")),
        ]
        for what, run, after in rows:
            with self.subTest(what):
                folder, (stdout, stderr, status, held) = run()
                self.assertEqual(stderr, b"")
                self.assertEqual(stdout, MENU_OUTPUT)
                self.assertEqual(status, 1)
                self.assertEqual(held, set(), "the output outlives the menu")
                self.assertEqual(os.listdir(self.copy.home), [], "nothing may go into the home folder")
                # The menu ran in the caller's folder, where the relative log went.
                self.assertEqual(sorted(set(os.listdir(folder)) - {"the menu"}), ["calls.log"])
                with open(os.path.join(folder, "calls.log")) as log:
                    self.assertEqual(log.read().split(), ["AOpen", "ASave"])
                if after:
                    after()


class TestMenuCommand(CopiedCheckout):
    def test_a_signal_reaches_the_menu(self):
        for sent in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sent.name):
                # Once the prompt shows, the menu runs in the command's place.
                status, held = signalled_at_the_prompt([self.copy.menu_command, BUILD], sent,
                                                       env=self.copy.environment)
                self.assertEqual(status, -sent)
                self.assertEqual(held, set(), "the menu outlives the command")

    def test_uses_of_the_tools(self):
        # command, status, and what its message holds
        rows = [
            (["menu", "macos"], 2, USAGE),
            (["menu", "native", "windows"], 2, USAGE),
            (["menu", "-h"], 2, USAGE),
            # Uses are matched whole: none of these is a pattern, and the
            # words of needs.txt's comments are no packages.
            (["install-needs", "."], 2, b"no such use: ."),
            (["install-needs", "#"], 2, b"no such use: #"),
            (["install-needs", "nat.ve"], 2, b"no such use: nat.ve"),
            (["install-needs", "*"], 2, b"no such use: *"),
            (["install-needs", "nat?ve"], 2, b"no such use: nat?ve"),
            # All there: nothing to say, and no apt-get, which would refuse.
            (["install-needs", BUILD], 0, b""),
        ]
        for command, status, message in rows:
            with self.subTest(command=command):
                result = self.copy.run(*command[1:], tool=command[0], stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                if not message:
                    self.assertEqual(result.stderr, b"")
                self.assertEqual(result.stdout, b"")

    def test_another_user_is_told_the_fix(self):
        if os.geteuid() != 0:
            self.skipTest("running as another user needs root, to become that user")
        user = pwd.getpwnam("nobody")
        os.chmod(self.copy.top, 0o755)
        needs = os.path.join(self.copy.sources, "tools", "needs.txt")
        with open(needs) as file:
            listed = file.read()

        def lack_a_package():
            with open(needs, "a") as file:
                file.write(f"{BUILD} no-such-command-here no-such-package-here\n")
        # A libx in a folder of root's that the user may not enter.
        shut = os.path.join(self.copy.top, "shut")
        os.mkdir(shut, 0o700)
        hidden = shutil.copy(LIBX, shut)
        # what, the change, what tools/menu is given, and what the message
        # holds
        rows = [
            ("packages missing", lack_a_package, BUILD,
             [b"missing: no-such-package-here; run as root", b"cannot build without those"]),
            ("the build tree of root's", None, BUILD,
             [b"/build belongs to root, not to you", b"sudo rm -rf '"]),
            ("a libx in a folder that may not be entered", None, hidden,
             [f"tools/menu: {hidden}: cannot be read (permission denied)\n".encode()]),
        ]
        for what, change, given, words in rows:
            with self.subTest(what):
                if change:
                    change()
                try:
                    result = self.copy.run(given, input=CHOICES, user=user.pw_uid,
                                           group=user.pw_gid, extra_groups=[])
                finally:
                    with open(needs, "w") as file:
                        file.write(listed)
                self.assertEqual(result.returncode, 125, result.stderr)
                self.assertEqual(result.stdout, b"")
                for word in words:
                    self.assertIn(word, result.stderr)

    def test_a_suite_that_ran_nothing_shows_as_skipped(self):
        tests = os.path.join(self.copy.sources, "tests")
        with open(os.path.join(tests, "test_nothing.py"), "w") as suite:
            suite.write("import unittest\nfrom harness import main\n\n\n"
                        "class TestNothing(unittest.TestCase):\n"
                        "    def test_nothing(self):\n"
                        "        self.skipTest('nothing here can run')\n\n\n"
                        "main()\n")
        with open(os.path.join(tests, "CMakeLists.txt"), "a") as lists:
            lists.write("add_suite(runs-nothing test_nothing.py)\n")
        tree = os.path.join(self.copy.sources, "build", BUILD)
        subprocess.run(["cmake", tree], env=self.copy.environment, capture_output=True,
                       check=True, timeout=BUILD_TIMEOUT)
        # CI, and what ctest says
        for ci, said in [(None, "***Skipped"), ("1", "***Failed")]:
            with self.subTest(CI=ci):
                environment = {k: v for k, v in self.copy.environment.items() if k != "CI"}
                result = subprocess.run(["ctest", "--test-dir", tree, "-R", "^runs-nothing[.]",
                                         "--output-on-failure"],
                                        env=dict(environment, **({"CI": ci} if ci else {})),
                                        capture_output=True, text=True, timeout=BUILD_TIMEOUT)
                self.assertIn(said, result.stdout)
                self.assertEqual(result.returncode != 0, bool(ci), result.stdout)
                if ci:
                    self.assertIn("ran nothing, and CI runs every suite: nothing here can run",
                                  result.stdout)


    def test_a_libx_that_fits_no_build_gets_one_line(self):
        with tempfile.TemporaryDirectory() as work:
            lacking = build_libx(os.path.join(work, "lacking"), BUILD,
                                 "tests/fixtures/libx_lacking.c", "-DLACKS_ASAVE")
            other = os.path.join(work, os.path.basename(LIBX))
            shutil.copy(LIBX, other)
            with open(other, "r+b") as library:
                header = library.read(64)
                bits = 32 if header[4] == 1 else 64  # the ELF class; a DLL's is not read
                offset = int.from_bytes(header[0x3C:0x40], "little") + 4 if UNDER_WINE else 18
                library.seek(offset)
                library.write((0xAA64 if UNDER_WINE else 243).to_bytes(2, "little"))
            os.mkdir(os.path.join(work, "text"))
            text = os.path.join(work, "text", "libx.dll" if UNDER_WINE else "libx.so")
            with open(text, "w") as file:
                file.write("not a library\n")
            # A Windows static archive, named as a Linux one: the Windows
            # build, which the Linux one points to, words it.
            os.mkdir(os.path.join(work, "archive"))
            archive = os.path.join(work, "archive", "libx.a")
            subprocess.run([c_compiler("windows"), "-c", "-DLIBX_BUILDING",
                            "-I", os.path.join(SOURCES, "include"),
                            os.path.join(SOURCES, "libx-standin", "libx.c"),
                            "-o", archive + ".o"], check=True)
            subprocess.run(["ar", "rcs", archive, archive + ".o"], check=True)
            # what, the library named, the words of the line, and the tree
            # that its name suggests; each run names its own library's
            # problem, whatever the one before said
            rows = [
                ("a libx that lacks ASave", lacking, "lacks ASave, which libx-menu calls", GUESS),
                ("a library for another machine", other,
                 ("a DLL for a machine that objdump does not know" if UNDER_WINE else
                  f"a library for {bits}-bit RISC-V") + ", and no preset builds for that machine",
                 GUESS),
                ("no such file", os.path.join(work, "nowhere", "libx.so"), "no such file", GUESS),
                ("a text file", text, "cannot link against it (file format not recognized)",
                 GUESS),
                ("a Windows static archive", archive, "a static archive, not a DLL or its import "
                 "library; name the libx.dll, or the libx.dll.a or libx.lib that comes with it",
                 "native-own"),
            ]
            for what, library, words, guess in rows:
                with self.subTest(what):
                    result = self.copy.run(library, input=b"0\n")
                    self.assertEqual(result.returncode, 125)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode().splitlines(),
                                     [f"tools/menu: {library}: {words}"])
                    # A tree made for the library goes again.
                    self.no_tree_of(guess)

    @only_for(UNDER_WINE, "import libraries are Windows'")
    def test_an_import_library_alone_is_warned_of_before_the_loader(self):
        source = os.path.join(self.copy.sources, "src", "main.cpp")
        with tempfile.TemporaryDirectory() as work:
            libraries = []
            for sdk in ("broken", "sdk"):
                lib = os.path.join(work, sdk, "lib")
                os.makedirs(lib)
                libraries.append(shutil.copy(SETTINGS["LIBX_IMPLIB"], lib))
            # A build that fails after the warning shows its log, not the
            # warning as the library's problem.
            with open(source, "a") as file:
                file.write("\n#error broken on purpose\n")
            try:
                result = self.copy.run(libraries[0], input=b"0\n")
            finally:
                shutil.copy2(os.path.join(SOURCES, "src", "main.cpp"), source)
            self.assertEqual(result.returncode, 125)
            self.assertIn(b"broken on purpose", result.stderr)
            library = libraries[1]
            result = self.copy.run(library, input=b"0\n")
            self.assertEqual(result.stdout, b"")
            self.assertEqual(result.stderr.decode().splitlines(), [
                f"tools/menu: warning: {library} is the import library of libx.dll, which is "
                f"neither beside it nor in ../bin. Put libx.dll into {lib} or "
                f"{os.path.join(work, 'sdk', 'bin')}: the next build takes it.",
                "libx-menu.exe: cannot start: libx.dll, which libx-menu.exe needs, was not found"])
            self.assertEqual(result.returncode, 53)


class TestFailingBuild(unittest.TestCase):
    def test_a_signal_during_the_build_ends_it(self):
        copy = Copy()
        self.addCleanup(copy.remove)
        # The program's source is compiled once the mark is made, and a while
        # later: after the configure, whose own compiles go at once.
        mark = os.path.join(copy.top, "compiling")
        launcher = os.path.join(copy.top, "tools", "slow-compiler")
        with open(launcher, "w") as script:
            script.write(f"#!/bin/sh\ncase \"$*\" in *src/main.cpp*) touch '{mark}'; sleep 10 ;; esac\n"
                         "exec \"$@\"\n")
        os.chmod(launcher, 0o755)
        menu = subprocess.Popen([copy.menu_command, BUILD], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(copy.environment, CMAKE_CXX_COMPILER_LAUNCHER=launcher))
        try:
            deadline = time.monotonic() + BUILD_TIMEOUT
            while not os.path.exists(mark):
                self.assertIsNone(menu.poll(), "tools/menu ended before the build compiled")
                self.assertLess(time.monotonic(), deadline, "the build does not compile")
                time.sleep(0.05)
            menu.send_signal(signal.SIGTERM)
            self.assertEqual(menu.wait(timeout=120), -signal.SIGTERM)
        finally:
            menu.kill()
            menu.wait()
        deadline = time.monotonic() + 60
        while building := processes_in(copy.top):
            self.assertLess(time.monotonic(), deadline, f"the build goes on: {building}")
            time.sleep(0.1)
        program = os.path.join(copy.sources, "build", BUILD, "bin",
                               "libx-menu.exe" if UNDER_WINE else "libx-menu")
        self.assertFalse(os.path.exists(program), "the program was built after the signal")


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
    main()
