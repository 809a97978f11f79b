#!/usr/bin/env python3
"""Runs tools/menu as the README shows it: piped choices in, nothing on
stdout but the menu's own output, and the menu's status out.

  LIBX_MENU_SOURCE_DIR  the sources, whose tools/menu this is
  LIBX_MENU_BUILD       native or windows
"""

import os
import signal
import subprocess
import tempfile
import unittest

from harness import PROMPT, line_end

BUILD = os.environ["LIBX_MENU_BUILD"]
MENU_COMMAND = os.path.join(os.environ["LIBX_MENU_SOURCE_DIR"], "tools", "menu")
LINE_END = line_end(BUILD == "windows")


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


def run_menu_command(environment, folder):
    """stdout, stderr, status, and who held the output once the menu had left."""
    menu = subprocess.Popen([MENU_COMMAND, BUILD], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=folder,
                            env=environment)
    menu.stdin.write(b"1 2 0\n")
    menu.stdin.close()
    status = menu.wait(timeout=120)
    held = holders(menu.stdout) | holders(menu.stderr)
    stdout, stderr = menu.stdout.read(), menu.stderr.read()
    menu.stdout.close()
    menu.stderr.close()
    return stdout, stderr, status, held


class TestMenuCommand(unittest.TestCase):
    def test_pipe_in_choices_get_the_menu_alone(self):
        with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as folder, \
                tempfile.TemporaryDirectory() as wine:
            # Under Wine, a prefix of this test's own, so that the first run
            # makes it and starts Wine from cold, as on a fresh machine.
            environment = dict(os.environ, HOME=home, WINEPREFIX=os.path.join(wine, "prefix"))
            try:
                for run in ["first", "second"]:
                    stdout, stderr, status, held = run_menu_command(environment, folder)
                    self.assertEqual(held, set(), f"{run} run: the output outlives the menu")
                    self.assertEqual(stdout, PROMPT + b"AOpen called" + LINE_END
                                     + PROMPT + b"ASave called" + LINE_END + PROMPT, run)
                    self.assertEqual(stderr, b"", run)
                    self.assertEqual(status, 1, run)
                self.assertEqual(os.listdir(home), [], "nothing may go into the home folder")
                self.assertEqual(os.listdir(folder), [])
            finally:
                if BUILD == "windows":
                    subprocess.run(["wineserver", "--kill"], env=environment)

    def test_a_signal_reaches_the_menu(self):
        menu = subprocess.Popen([MENU_COMMAND, BUILD], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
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

    def test_unknown_build_is_refused(self):
        result = subprocess.run([MENU_COMMAND, "macos"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"usage: tools/menu [native|windows]", result.stderr)
        self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main()
