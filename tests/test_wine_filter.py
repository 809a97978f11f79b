#!/usr/bin/env python3
"""Drives tools/wine-filter alone, without Wine: what a program under Wine
writes to its stderr goes in, in pieces, and what the filter passes on
comes out, as the table has it."""

import os
import select
import signal
import subprocess
import threading
import time
import unittest

from harness import SETTINGS, main

FILTER = os.path.join(SETTINGS["LIBX_MENU_SOURCE_DIR"], "tools", "wine-filter")
# Bounds that catch a filter that hangs; nothing waits for them to pass.
TIMEOUT = 120
# Between two pieces, so that the filter most likely reads them apart; it
# passes on the same either way.
APART = 0.3

MENU = r'L"Z:\\home\\user\\libx-menu.exe"'
NOT_FOUND = f"0024:err:module:import_dll Library libx.dll (which is needed by {MENU}) not found\n"
NO_INIT = '0024:err:module:{} "libx.dll" failed to initialize, aborting\n'
IMPORTING = f"0024:err:module:{{}} Importing dlls for {MENU} failed, status c0000135\n"
INITIALIZING = f"0024:err:module:{{}} Initializing dlls for {MENU} failed, status c0000142\n"
CANNOT_START = "libx-menu.exe: cannot start: "
CRASH = ("wine: Unhandled page fault on write access to 0000000000000000 at address"
         " 00000001C08113C5 (thread 0284)")


def started(*arguments, **options):
    return subprocess.Popen([FILTER, *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            **options)


def read_until(filter, got, wanted, deadline):
    """What the filter has passed on, read until it is wanted, or to its end
    when wanted is None."""
    while got != wanted:
        ready = select.select([filter.stdout], [], [], max(0, deadline - time.monotonic()))[0]
        if not ready:
            raise AssertionError(f"the filter passed on {got!r}, not {wanted!r}")
        piece = os.read(filter.stdout.fileno(), 4096)
        if not piece:
            if wanted is None:
                return got
            raise AssertionError(f"the filter ended having passed on {got!r}, not {wanted!r}")
        got += piece
    return got


class TestFilter(unittest.TestCase):
    def test_passes_on_what_the_table_says(self):
        # what, the pieces written (each a piece, or a piece and what must
        # have been passed on before the next is written), and all that is
        # passed on by the end of input
        rows = []
        for wine, function in (("Wine 8", "LdrInitializeThunk"), ("Wine 10", "loader_init")):
            rows += [
                (f"a libx.dll that is missing, in {wine}", [NOT_FOUND + IMPORTING.format(function)],
                 CANNOT_START + "libx.dll, which libx-menu.exe needs, was not found\n"),
                (f"a DllMain that fails, in {wine}",
                 [NO_INIT.format(function) + INITIALIZING.format(function)],
                 CANNOT_START + "libx.dll failed to initialize\n"),
                (f"a start that fails for a cause not named, in {wine}",
                 [IMPORTING.format(function)], CANNOT_START + "status c0000135\n"),
            ]
        rows += [
            ("a libx.dll that cannot be loaded",
             [f"0024:err:module:import_dll Loading library libx.dll (which is needed by {MENU})"
              " failed (error c000007b).\n" + IMPORTING.format("loader_init")],
             CANNOT_START + "libx.dll, which libx-menu.exe needs, could not be loaded"
             " (error c000007b)\n"),
            ("the cause and the failed start, each a piece", [NOT_FOUND, IMPORTING.format("loader_init")],
             CANNOT_START + "libx.dll, which libx-menu.exe needs, was not found\n"),
            ("a loader line that names no failed start", ["0024:err:module:a word of its own\n"], ""),
            ("a crash, for which no debugger starts", [CRASH + ", starting debugger...\n"],
             CRASH + "\n"),
            ("the program's own lines", ["its own\r\n0024 is a line of its own, starting debugger...\n"],
             "its own\r\n0024 is a line of its own, starting debugger...\n"),
            ("a prompt, which shows before the answer", [("Name? ", "Name? "), "thanks\r\n"],
             "Name? thanks\r\n"),
            ("a loader line in pieces, amid the program's own lines",
             ["its own\n", "0024:err:mod", "ule:import_dll Library x.dll not found\n", "its own\n"],
             "its own\nits own\n"),
            ("a loader line split just after its :err:module:",
             ["0024:err:module:", NOT_FOUND[len("0024:err:module:"):] + IMPORTING.format("loader_init")],
             CANNOT_START + "libx.dll, which libx-menu.exe needs, was not found\n"),
            ("a loader line split further on", ["0024:err:module:import_dll Lib",
                                                 "rary x.dll not found\n"], ""),
            ("a line that only begins as a loader line does", ["0024", ":err:mod", "est\n"],
             "0024:err:modest\n"),
            ("a loader line after text without a line end",
             [("text ", "text "), "0024:err:module:its own\n"], "text 0024:err:module:its own\n"),
            ("hex digits after text without a line end, which show at once",
             [("text ", "text "), ("42", "text 42"), "\n"], "text 42\n"),
            ("a crash's line after text without a line end",
             [("text ", "text "), CRASH + ", starting debugger...\n"],
             "text " + CRASH + ", starting debugger...\n"),
            ("the last text, without a line end", ["its own\n", "text"], "its own\ntext"),
            ("the last text, hex digits without a line end", ["42"], "42"),
            ("the last text, the start of a loader line", ["its own\n", "0024:err:module:"],
             "its own\n0024:err:module:"),
            ("nothing", [], ""),
        ]
        for what, pieces, passed_on in rows:
            with self.subTest(what):
                filter = started()
                try:
                    deadline = time.monotonic() + TIMEOUT
                    got = b""
                    for piece in pieces:
                        piece, shown = piece if isinstance(piece, tuple) else (piece, None)
                        filter.stdin.write(piece.encode())
                        filter.stdin.flush()
                        if shown is None:
                            time.sleep(APART)
                        else:
                            got = read_until(filter, got, shown.encode(), deadline)
                    filter.stdin.close()
                    got = read_until(filter, got, None, deadline)
                    self.assertEqual((got.decode(), filter.wait(timeout=TIMEOUT)), (passed_on, 0))
                finally:
                    filter.kill()
                    filter.wait()
                    filter.stdin.close()
                    filter.stdout.close()

    def test_passes_bytes_as_they_are(self):
        # Text in no encoding, and whatever the caller's Perl is told of text.
        own = "café\n".encode() + b"\xff\xfe\n"
        loader = NOT_FOUND + IMPORTING.format("loader_init")
        result = subprocess.run([FILTER], input=own + loader.encode(), capture_output=True,
                                timeout=TIMEOUT, env=dict(os.environ, PERL_UNICODE="SDA"))
        cannot_start = CANNOT_START + "libx.dll, which libx-menu.exe needs, was not found\n"
        self.assertEqual((result.stdout, result.stderr, result.returncode),
                         (own + cannot_start.encode(), b"", 0))

    def test_loses_nothing_when_held_up(self):
        # As on a loaded machine, where the filter may not run for longer
        # than its tenth of a second right amid a read: a long stream of
        # lines, with the filter stopped a hundred times on the way, comes
        # out whole.  A wait that gives up on a byte that it has read loses
        # a line end now and then.
        lines = b"".join(b"its own line %d\n" % number for number in range(30000))
        filter = started()
        passed_on = []
        reader = threading.Thread(target=lambda: passed_on.append(filter.stdout.read()))
        reader.start()
        try:
            writer = threading.Thread(target=lambda: (filter.stdin.write(lines),
                                                      filter.stdin.close()))
            writer.start()
            for _ in range(100):
                time.sleep(0.005)
                filter.send_signal(signal.SIGSTOP)
                time.sleep(0.11)
                filter.send_signal(signal.SIGCONT)
            writer.join(TIMEOUT)
            reader.join(TIMEOUT)
            # Where the two part, and not a diff of half a megabyte.
            got = b"".join(passed_on)
            at = max(0, len(os.path.commonprefix([got, lines])) - 20)
            self.assertEqual((got[at:at + 40], len(got), filter.wait(timeout=TIMEOUT)),
                             (lines[at:at + 40], len(lines), 0))
        finally:
            filter.kill()
            filter.wait()
            reader.join()

    def test_ends_at_a_pause_once_the_program_has_ended(self):
        # As when Wine's background programs hold the program's stderr open:
        # stdin stays open, and the input of the pipe that the filter is
        # given is closed once the program has ended.
        ended_out, ended_in = os.pipe()
        filter = started(str(ended_out), pass_fds=(ended_out,))
        os.close(ended_out)
        try:
            deadline = time.monotonic() + TIMEOUT
            filter.stdin.write(b"its own\n")
            filter.stdin.flush()
            got = read_until(filter, b"", b"its own\n", deadline)
            filter.stdin.write(b"0024:err:mod")
            filter.stdin.flush()
            time.sleep(APART)
            os.close(ended_in)
            ended_in = None
            self.assertEqual((read_until(filter, got, None, deadline), filter.wait(timeout=TIMEOUT)),
                             (b"its own\n0024:err:mod", 0))
        finally:
            if ended_in is not None:
                os.close(ended_in)
            filter.kill()
            filter.wait()
            filter.stdin.close()
            filter.stdout.close()

    def test_a_wrong_use(self):
        for arguments in (["3", "4"], ["-n"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([FILTER, *arguments], stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=TIMEOUT)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn(b"usage: tools/wine-filter [FD]", result.stderr)


if __name__ == "__main__":
    main()
