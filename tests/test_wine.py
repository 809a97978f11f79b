#!/usr/bin/env python3
"""Drives tools/wine as scripts and shells use it: its statuses, the caller's
settings, the prefixes it makes, mends or names, the line of a program that
cannot start, and signals.

  LIBX_MENU_LAUNCHER   tools/wine
  LIBX_MENU, LIBX      the menu and the stand-in libx.dll
  EXIT_STATUS          a program that appends a line to a file and leaves
                       with the status that it is given
  LIBX_FAILING         a libx.dll whose DllMain fails
  WINEPREFIX           the build tree's prefix, made already
"""

import os
import pty
import pwd
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import holders, main, signalled_at_the_prompt

WINE = os.environ["LIBX_MENU_LAUNCHER"]
MENU = os.environ["LIBX_MENU"]
EXIT_STATUS = os.environ["EXIT_STATUS"]
READY_PREFIX = os.environ["WINEPREFIX"]
# Making a prefix takes half a minute on a small machine.
TIMEOUT = 300
# Debian's wine starts every program through this loader once wine32 is in.
WINE32_LOADER = "/usr/lib/wine/wine"


def run(arguments, command=WINE, stdin=b"", **environment):
    """stdout, stderr and status of tools/wine with these arguments."""
    cwd = environment.pop("cwd", None)
    base = {name: value for name, value in os.environ.items() if name not in environment}
    result = subprocess.run([command, *arguments], input=stdin, capture_output=True, cwd=cwd,
                            env={**base, **{k: v for k, v in environment.items() if v is not None}},
                            timeout=TIMEOUT)
    return result.stdout, result.stderr, result.returncode


def fake_prefix(folder, *files):
    """A prefix that holds only these files, empty, as one that is broken."""
    for name in files:
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        open(os.path.join(folder, name), "w").close()
    return folder


def left_in_group(group):
    """The names of the live processes of a process group."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                name, _, fields = stat.read().rpartition(") ")
        except OSError:
            continue
        state, _, pgrp = fields.split()[:3]
        if int(pgrp) == group and state != "Z":
            found.append(name.partition(" (")[2])
    return found


def read_until_prompt(terminal):
    """What the program writes to the terminal until its prompt, without
    the console's cursor controls."""
    got, deadline = b"", time.monotonic() + TIMEOUT
    while not re.sub(rb"\x1b\[[?0-9;]*[A-Za-z]", b"", got).endswith(b"->"):
        if not select.select([terminal], [], [], deadline - time.monotonic())[0]:
            raise AssertionError(f"no prompt at the terminal: {got!r}")
        got += os.read(terminal, 4096)


def wineserver(prefix, *arguments):
    subprocess.run(["wineserver", *arguments], env=dict(os.environ, WINEPREFIX=prefix),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


class TestWine(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="wine ")
        self.addCleanup(shutil.rmtree, self.work)
        self.log = os.path.join(self.work, "started.log")

    def started(self):
        """How many times the program started."""
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as log:
            return len(log.readlines())

    def failing_libx(self):
        folder = os.path.join(self.work, "failing")
        os.mkdir(folder)
        shutil.copy(os.environ["LIBX_FAILING"], folder)
        return [shutil.copy(MENU, folder)]

    def relative_prefix(self):
        self.folder = os.path.join(self.work, "caller's folder")
        os.mkdir(self.folder)
        os.symlink(READY_PREFIX, os.path.join(self.folder, "ready prefix"))
        return dict(WINEPREFIX="ready prefix/", cwd=self.folder)

    def prefix_of(self, user):
        folder = os.path.join(self.work, "theirs")
        os.mkdir(folder)
        os.chown(folder, user.pw_uid, user.pw_gid)
        return dict(WINEPREFIX=folder)

    def broken_prefix(self, *files):
        return dict(WINEPREFIX=fake_prefix(os.path.join(self.work, "broken"), *files))

    def test_statuses_and_what_they_say(self):
        program = [EXIT_STATUS, self.log]
        tools = os.path.dirname(os.path.dirname(WINE))
        nobody = None
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
        # what, arguments, environment, status, stderr (or a part of its one
        # line, with a /), and how many times the program started
        rows = [
            ("no arguments", lambda: [], {}, 2, b"usage: tools/wine PROGRAM.exe", 0),
            ("a status of the program's own that the loader also gives",
             lambda: program + ["53"], {}, 53, b"", 1),
            ("WINEDLLOVERRIDES of the caller's", lambda: [MENU], {"WINEDLLOVERRIDES": "libx=d"},
             53, b"libx-menu.exe: cannot start: libx.dll, which libx-menu.exe needs,"
                 b" was not found\n", 0),
            ("a libx whose DllMain fails", self.failing_libx, {}, 66,
             b"libx-menu.exe: cannot start: libx.dll failed to initialize\n", 0),
            ("CDPATH exported, started by a relative path",
             lambda: program + ["7"], {"CDPATH": ".:/nowhere", "cwd": tools,
                                       "command": os.path.join("tools", "wine")}, 7, b"", 1),
            ("a relative WINEPREFIX, with a space and a slash at its end",
             lambda: program + ["7"], self.relative_prefix, 7, b"", 1),
            ("a prefix of another user's", lambda: program + ["7"],
             lambda: self.prefix_of(nobody), 125, b"/belongs to nobody, not to you", 0),
            ("a broken prefix of the user's", lambda: program + ["7"],
             lambda: self.broken_prefix("system.reg"), 125,
             b"/lacks drive_c/windows/system32/kernel32.dll, so Wine can start nothing in it", 0),
            ("a prefix of the user's made before 32-bit Wine", lambda: program + ["7"],
             lambda: self.broken_prefix("system.reg", "drive_c/windows/system32/kernel32.dll"),
             125, b"/lacks drive_c/windows/syswow64/kernel32.dll", 0),
        ]
        for what, arguments, environment, status, said, starts in rows:
            with self.subTest(what):
                if what == "a prefix of another user's" and not nobody:
                    self.skipTest("a prefix of another user's needs root, to give it away")
                if "32-bit" in what and not os.path.exists(WINE32_LOADER):
                    self.skipTest("no 32-bit Wine, which such a prefix lacks")
                if os.path.exists(self.log):
                    os.remove(self.log)
                arguments = arguments()
                environment = dict(environment() if callable(environment) else environment)
                command = environment.pop("command", WINE)
                stdout, stderr, returncode = run(arguments, command, **environment)
                self.assertEqual(returncode, status, stderr)
                self.assertEqual(stdout, b"")
                if said.startswith(b"/"):
                    self.assertIn(said[1:], stderr)
                    self.assertEqual(stderr.count(b"\n"), 1, stderr)
                elif status == 2:
                    self.assertIn(said, stderr)
                else:
                    self.assertEqual(stderr, said)
                self.assertEqual(self.started(), starts)
                if status == 125 and "WINEPREFIX" in environment:
                    self.assertIn(environment["WINEPREFIX"].encode(), stderr)
                    self.assertTrue(os.path.exists(environment["WINEPREFIX"]),
                                    "a prefix of the user's was removed")
                if what.startswith("a relative"):
                    self.assertEqual(os.listdir(self.folder), ["ready prefix"])

    def test_a_broken_project_prefix_is_made_again_and_started_apart(self):
        # A copy of tools/wine, whose own prefix is under its build/.
        os.makedirs(os.path.join(self.work, "tools"))
        wine = shutil.copy(WINE, os.path.join(self.work, "tools"))
        prefix = os.path.join(self.work, "build", "windows", "wineprefix")
        fake_prefix(prefix, "system.reg")
        self.addCleanup(wineserver, prefix, "--kill")
        _, stderr, status = run([EXIT_STATUS, self.log, "7"], wine, WINEPREFIX=None)
        self.assertEqual((status, stderr), (7, b""))
        self.assertTrue(os.path.exists(os.path.join(prefix, "drive_c/windows/system32/kernel32.dll")))

        # With a server of this prefix's started by hand, and only another
        # prefix's background programs running, this one's are started apart
        # from the program, so that its output ends with it.
        wineserver(prefix, "--kill")
        wineserver(prefix, "--wait")
        wineserver(prefix, "--persistent=60")
        self.assertEqual(run([EXIT_STATUS, self.log, "0"])[2], 0)
        started = time.monotonic()
        program = subprocess.Popen([wine, EXIT_STATUS, self.log, "7"],
                                   env={k: v for k, v in os.environ.items() if k != "WINEPREFIX"},
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            self.assertEqual(program.wait(timeout=30), 7)
            self.assertEqual(holders(program.stdout) | holders(program.stderr), set(),
                             "the output outlives the program")
            self.assertLess(time.monotonic() - started, 30)
        finally:
            program.kill()
            program.wait()
            program.stdout.close()
            program.stderr.close()

    def test_a_signal_at_a_terminal_ends_the_program(self):
        # At a terminal Wine runs the program beside the process it starts.
        for sent in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sent.name):
                pid, terminal = pty.fork()
                if pid == 0:
                    os.execv(WINE, [WINE, MENU])
                try:
                    read_until_prompt(terminal)
                    os.kill(pid, sent)
                    deadline = time.monotonic() + 30
                    while not (ended := os.waitpid(pid, os.WNOHANG))[0]:
                        self.assertLess(time.monotonic(), deadline, "tools/wine goes on")
                        time.sleep(0.1)
                    self.assertEqual(os.waitstatus_to_exitcode(ended[1]), -sent)
                    self.assertEqual(left_in_group(pid), [])
                finally:
                    try:
                        os.killpg(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                    except OSError:
                        pass
                    os.close(terminal)

    def test_a_signal_ends_the_program(self):
        for sent in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sent.name):
                status, held = signalled_at_the_prompt([WINE, MENU], sent)
                self.assertEqual(status, -sent)
                self.assertEqual(held, set(), "the program outlives tools/wine")

if __name__ == "__main__":
    main()
