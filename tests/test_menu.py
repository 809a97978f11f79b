#!/usr/bin/env python3
"""Drives libx-menu as a person or a script does: as a separate process, over
real pipes, through the real loader, against the stand-in libx.  Beside a
libx of the user's own, only TestStarts runs, for it calls nothing.
"""

import os
import selectors
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import LAUNCHER, PROMPT, SETTINGS, UNDER_WINE, line_end, main, only_for

MENU = SETTINGS["LIBX_MENU"]
LIBX = SETTINGS["LIBX"]
TIMEOUT = 20

LINE_END = line_end(MENU.endswith(".exe"))
OPENED = b"AOpen called" + LINE_END
SAVED = b"ASave called" + LINE_END


def output(script):
    """The stdout that a script of P (prompt), O (AOpen) and S (ASave) names."""
    parts = {"P": PROMPT, "O": OPENED, "S": SAVED}
    return b"".join(parts[word] for word in script.split())


def run_menu(stdin=b"", program=MENU, env=None, **options):
    return subprocess.run(
        LAUNCHER + [program],
        input=stdin,
        env=dict(os.environ, **(env or {})),
        timeout=TIMEOUT,
        **options,
    )


class TestStarts(unittest.TestCase):
    def test_starts_and_leaves_on_0_without_a_call(self):
        folder = os.path.dirname(MENU)
        self.assertTrue(os.path.exists(LIBX),
                        f"{os.path.basename(LIBX)} is not beside the program: put it into {folder}")
        result = run_menu(b"0\n", capture_output=True)
        # What the loader says when the program does not start.
        said = result.stderr.decode(errors="replace").strip()
        self.assertEqual(result.stdout, PROMPT, said or f"exit status {result.returncode}")
        self.assertEqual(result.returncode, 1)


class TestReadingAndCalling(unittest.TestCase):
    # input bytes, stdout as a script of P/O/S, exit status
    CASES = [
        ("several choices on one line", b"1 2 0\n", "P O P S P", 1),
        ("3 and up call nothing", b"3\n0\n", "P P", 1),
        ("a plus sign", b"+2\n0\n", "P S P", 1),
        ("leading zeros are decimal", b"007\n0\n", "P P", 1),
        ("forty leading zeros", b"0" * 40 + b"1\n0\n", "P O P", 1),
        ("a negative number leaves", b"-7\n", "P", 1),
        ("letters read as 0", b"abc\n", "P", 1),
        ("0x is no prefix", b"0x1\n", "P", 1),
        ("a letter behind a number", b"1x\n", "P O P", 1),
        ("a decimal point behind a number", b"1.5\n", "P O P", 1),
        ("a sign apart from its digits", b"- 5\n", "P", 1),
        ("white space and empty lines", b" \t\n\n\v\f\r 2\n\n0\n", "P S P", 1),
        ("CRLF line ends", b"1\r\n2\r\n0\r\n", "P O P S P", 1),
        ("empty input", b"", "P", 1),
        ("white space only", b" \n\t\n", "P", 1),
        ("0 as the last byte", b"0", "P", 1),
        ("the largest int", b"2147483647\n0\n", "P P", 1),
        ("above 16 bits, then a call", b"65537\n2\n0\n", "P P S P", 1),
        ("the smallest int", b"-2147483648\n", "P", 1),
        ("below the smallest int", b"-2147483649\n", "P", 1),
        ("above the largest int, then more", b"2147483648\n1\n", "P P", 1),
        ("above the largest int at end of input", b"2147483648", "P P", 1),
        ("beyond 64 bits", b"99999999999999999999\n1\n", "P P", 1),
        ("a byte order mark is no white space", b"\xef\xbb\xbf1\n", "P", 1),
        ("a high byte is no white space", b"\xa02\n", "P", 1),
        # Once input has ended no new choice can be read: the menu leaves
        # and never calls again on the last one.
        ("input ends right after 1", b"1", "P O P", 1),
        ("input ends after 2 and a line end", b"2\n", "P S P", 1),
        ("input ends after 3", b"3\n", "P P", 1),
    ]

    def test_cases(self):
        for what, stdin, script, status in self.CASES:
            with self.subTest(what, stdin=stdin):
                result = run_menu(stdin, capture_output=True)
                self.assertEqual(result.stdout, output(script),
                                 f"status {result.returncode}: {result.stderr!r}")
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, status)


class TestConversation(unittest.TestCase):
    def read_reply(self, menu, expected):
        """Reads what the menu has written out, waiting no longer than TIMEOUT."""
        got = b""
        deadline = time.monotonic() + TIMEOUT
        with selectors.DefaultSelector() as selector:
            selector.register(menu.stdout, selectors.EVENT_READ)
            while len(got) < len(expected) and time.monotonic() < deadline:
                if selector.select(deadline - time.monotonic()):
                    chunk = os.read(menu.stdout.fileno(), 4096)
                    if not chunk:
                        break
                    got += chunk
        self.assertEqual(got, expected, "the prompt must be written out before the read waits")

    def test_each_prompt_shows_before_the_reply(self):
        menu = subprocess.Popen(
            LAUNCHER + [MENU], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0
        )
        try:
            self.read_reply(menu, PROMPT)
            for reply, answer in [(b"1\n", OPENED + PROMPT), (b"2\n", SAVED + PROMPT),
                                  (b"3\n", PROMPT), (b"\n", b"")]:
                menu.stdin.write(reply)
                if answer:
                    self.read_reply(menu, answer)
            menu.stdin.write(b"0\n")
            self.assertEqual(menu.wait(TIMEOUT), 1)
            self.assertEqual(menu.stdout.read(), b"")
        finally:
            menu.kill()
            menu.wait()
            menu.stdin.close()
            menu.stdout.close()


class TestLoading(unittest.TestCase):
    def assert_does_not_start(self, libx=None):
        with tempfile.TemporaryDirectory() as folder:
            program = shutil.copy(MENU, folder)
            if libx:
                shutil.copy(libx, folder)
            result = run_menu(b"1\n0\n", program=program, capture_output=True)
        self.assertEqual(result.stdout, b"")
        self.assertNotEqual(result.returncode, 1)
        return result

    def test_missing_libx(self):
        result = self.assert_does_not_start()
        # One line names the library that was not found: Linux's loader
        # writes it, and under Wine the launcher, as Windows shows a dialog.
        self.assertIn(os.path.basename(LIBX).encode(), result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)

    @only_for(not UNDER_WINE, "Wine starts a process whose DLL lacks a name that it imports")
    def test_libx_without_asave(self):
        self.assert_does_not_start(SETTINGS["LIBX_LACKING_ASAVE"])

    def test_copy_beside_libx_starts(self):
        # The two folders above differ from this one only in libx.
        with tempfile.TemporaryDirectory() as folder:
            program = shutil.copy(MENU, folder)
            shutil.copy(LIBX, folder)
            result = run_menu(b"1\n0\n", program=program, capture_output=True)
        self.assertEqual(result.stdout, output("P O P"))
        self.assertEqual(result.returncode, 1)


class TestLibraryFailure(unittest.TestCase):
    def test_failure_in_a_call_ends_the_process_at_once(self):
        # what fails, the libx, its settings, what it writes before, and the
        # status as the system gives it: Windows' exit code for abort() and
        # the exception's, cut to 8 bits; the signal's on Linux
        rows = [
            ("abort() in AOpen", LIBX, {"LIBX_STANDIN_FAIL": "AOpen"}, b"",
             3 if UNDER_WINE else -signal.SIGABRT),
            ("a write through a null pointer in AOpen", SETTINGS["LIBX_CRASHING"], {},
             b"AOpen writes through a null pointer" + LINE_END,
             5 if UNDER_WINE else -signal.SIGSEGV),
        ]
        for what, libx, settings, written, status in rows:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                program = shutil.copy(MENU, folder)
                shutil.copy(libx, os.path.join(folder, os.path.basename(LIBX)))
                result = run_menu(b"1\n2\n0\n", program=program, env=settings,
                                  capture_output=True)
                # Nothing of the platform's on stdout, at most one line of
                # it on stderr, and no prompt after the failure.
                self.assertEqual(result.stdout, PROMPT + written, result.stderr)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertLessEqual(result.stderr.count(b"\n"), 1, result.stderr)


class TestBrokenPipe(unittest.TestCase):
    def test_calls_go_on_when_no_one_reads_the_output(self):
        reader, writer = os.pipe()
        os.close(reader)
        with tempfile.TemporaryDirectory() as folder:
            try:
                result = run_menu(b"1\n2\n0\n", env={"LIBX_STANDIN_LOG": "calls.log"},
                                  cwd=folder, stdout=writer, stderr=subprocess.DEVNULL)
            finally:
                os.close(writer)
            with open(os.path.join(folder, "calls.log")) as log:
                calls = log.read().split()
        self.assertEqual(calls, ["AOpen", "ASave"])
        self.assertEqual(result.returncode, 1)


class TestLibraryOutput(unittest.TestCase):
    def test_library_lines_stay_between_the_prompts_in_a_file(self):
        with tempfile.TemporaryFile() as stdout:
            result = run_menu(b"1 2 3 2 1 0\n", stdout=stdout)
            stdout.seek(0)
            written = stdout.read()
        self.assertEqual(written, output("P O P S P P S P O P"))
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    main()
