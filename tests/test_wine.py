#!/usr/bin/env python3
"""Drives tools/wine as scripts and shells use it: its statuses, the caller's
settings, the prefixes it makes, mends or names, the line of a program that
cannot start, and signals."""

import concurrent.futures
import errno
import glob
import os
import pty
import pwd
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import PROMPT, SETTINGS, holders, main

WINE = SETTINGS["LIBX_MENU_LAUNCHER"]
MENU = SETTINGS["LIBX_MENU"]
# A program that appends a line to a file, writes pieces of text to stderr or
# waits for a line of input, and leaves with the status that it is given.
EXIT_STATUS = SETTINGS["EXIT_STATUS"]
# The build tree's prefix, made already.
READY_PREFIX = os.environ["WINEPREFIX"]
# Making a prefix takes half a minute on a small machine.
TIMEOUT = 300
# Debian's wine starts every program through this loader once wine32 is in.
WINE32_LOADER = "/usr/lib/wine/wine"
# A stand-in for wineboot that copies the suite's prefix, made once, for the
# cases that test tools/wine's steps around the making, not the making.
COPY_READY_PREFIX = f'cp -a {shlex.quote(READY_PREFIX)}/. "$WINEPREFIX"\n'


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


def makings_of(prefix):
    """The names of the live processes of a making of prefix: those whose
    WINEPREFIX is a folder beside it, named after it and a dot."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ, open(f"/proc/{pid}/stat") as stat:
                entries, (name, _, fields) = environ.read().split(b"\0"), stat.read().rpartition(") ")
        except OSError:
            continue
        if fields.split()[0] != "Z" and any(entry.startswith(f"WINEPREFIX={prefix}.".encode())
                                            for entry in entries):
            found.append(name.partition(" (")[2])
    return found


def read_until_prompt(output):
    """Reads what the program writes to output, a terminal or a pipe, until
    its prompt, which may stand behind the console's cursor controls."""
    got, deadline = b"", time.monotonic() + TIMEOUT
    while not re.sub(rb"\x1b\[[?0-9;]*[A-Za-z]", b"", got).endswith(b"->"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([output], [], [], left)[0]:
            raise AssertionError(f"no prompt in {TIMEOUT} s: {got!r}")
        try:
            piece = os.read(output, 4096)
        except OSError as error:
            # A terminal whose other side has closed reads so.
            if error.errno != errno.EIO:
                raise
            piece = b""
        if not piece:
            raise AssertionError(f"the output ended before the prompt: {got!r}")
        got += piece


def ended_after_a_signal(sent, group):
    """Starts the menu under tools/wine on pipes, and sends it the signal once
    the prompt shows: to tools/wine alone, as kill does, or to its whole
    process group, as kill -- -PGID does.  Its status and who still holds
    its output, or what went wrong."""
    stderr = tempfile.TemporaryFile()
    menu = subprocess.Popen([WINE, MENU], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=stderr, start_new_session=True)
    try:
        read_until_prompt(menu.stdout.fileno())
        (os.killpg if group else os.kill)(menu.pid, sent)
        sent_at = time.monotonic()
        try:
            return menu.wait(timeout=60), holders(menu.stdout)
        except subprocess.TimeoutExpired:
            return (f"tools/wine goes on {time.monotonic() - sent_at:.0f} s after the signal,"
                    f" with {left_in_group(menu.pid)} in its group")
    except AssertionError as failure:
        try:
            ended = f"status {menu.wait(timeout=60)}"
        except subprocess.TimeoutExpired:
            ended = f"still running, with {left_in_group(menu.pid)} in its group"
        stderr.seek(0)
        return f"{failure}; tools/wine {ended}, stderr {stderr.read()!r}"
    finally:
        try:
            os.killpg(menu.pid, signal.SIGKILL)
        except OSError:
            pass
        menu.wait()
        menu.stdin.close()
        menu.stdout.close()
        stderr.close()


def fake_command(folder, name, script):
    """A command of that name in folder, a shell script."""
    path = os.path.join(folder, name)
    with open(path, "w") as command:
        command.write("#!/bin/sh\n" + script)
    os.chmod(path, 0o755)


def background_of(prefix):
    """The environments of the Wine background programs that serve prefix."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm, open(f"/proc/{pid}/environ", "rb") as environ:
                name, entries = comm.read().strip(), environ.read().split(b"\0")
        except OSError:
            continue
        if name == "services.exe" and f"WINEPREFIX={prefix}".encode() in entries:
            found.append(entries)
    return found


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

    def menu_beside(self, libx):
        """The menu in a folder of its own, beside that libx.dll."""
        folder = tempfile.mkdtemp(dir=self.work)
        shutil.copy(libx, folder)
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
            ("a libx whose DllMain fails", lambda: self.menu_beside(SETTINGS["LIBX_FAILING"]),
             {}, 66, b"libx-menu.exe: cannot start: libx.dll failed to initialize\n", 0),
            # As on Windows: no debugger, and the exception's code,
            # 0xC0000005, as the status, which the system cuts to 8 bits.
            ("a libx that crashes", lambda: self.menu_beside(SETTINGS["LIBX_CRASHING"]),
             {"stdin": b"1\n0\n", "stdout": PROMPT + b"AOpen writes through a null pointer\r\n"},
             5, b"/Unhandled page fault on write access to 00000000", 0),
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
            # The loader's lines come out whole, even when they come in pieces;
            # the program's own stay as they are.
            ("a loader line that reaches tools/wine in pieces",
             lambda: program + ["7", "0024:err:mod", "ule:import_dll Library x.dll not found\\n",
                                "its own\\n"], {}, 7, b"its own\r\n", 1),
            ("a line that only begins as a loader line does",
             lambda: program + ["7", "0024", ":err:mod", "est\\n"], {}, 7, b"0024:err:modest\r\n", 1),
            ("a loader line after text without a line end",
             lambda: program + ["7", "text ", "0024:err:module:its own\\n"], {}, 7,
             b"text 0024:err:module:its own\r\n", 1),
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
                shown = environment.pop("stdout", b"")
                stdout, stderr, returncode = run(arguments, command, **environment)
                # Wine says on stdout that it found no program to start.
                self.assertEqual(returncode, status, stdout + stderr)
                self.assertEqual(stdout, shown)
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

    def test_what_wine_says_on_stderr(self):
        # A stand-in for wine says it, as Wine 8 and Wine 10 do, and the
        # lines that tools/wine passes on are what stderr holds.
        fake_command(self.work, "wine", '[ "$1" != wineboot ] || exit 0\nprintf %s "$2" >&2\nexit 53\n')
        menu = r'L"Z:\\home\\user\\libx-menu.exe"'
        not_found = (r'0024:err:module:import_dll Library libx.dll (which is needed by'
                     f' {menu}) not found\n')
        no_init = '0024:err:module:{} "libx.dll" failed to initialize, aborting\n'
        importing = f'0024:err:module:{{}} Importing dlls for {menu} failed, status c0000135\n'
        initializing = f'0024:err:module:{{}} Initializing dlls for {menu} failed, status c0000142\n'
        cannot_start = "libx-menu.exe: cannot start: "
        # what, what wine says, and what tools/wine says
        rows = []
        for wine, function in (("Wine 8", "LdrInitializeThunk"), ("Wine 10", "loader_init")):
            rows += [
                (f"a libx.dll that is missing, in {wine}", not_found + importing.format(function),
                 cannot_start + "libx.dll, which libx-menu.exe needs, was not found\n"),
                (f"a DllMain that fails, in {wine}",
                 no_init.format(function) + initializing.format(function),
                 cannot_start + "libx.dll failed to initialize\n"),
                (f"a start that fails for a cause not named, in {wine}", importing.format(function),
                 cannot_start + "status c0000135\n"),
            ]
        rows += [
            ("a libx.dll that cannot be loaded",
             f"0024:err:module:import_dll Loading library libx.dll (which is needed by {menu})"
             " failed (error c000007b).\n" + importing.format("loader_init"),
             cannot_start + "libx.dll, which libx-menu.exe needs, could not be loaded"
             " (error c000007b)\n"),
            ("a loader line that names no failed start", "0024:err:module:a word of its own\n", ""),
            ("a crash, for which no debugger starts",
             "wine: Unhandled page fault on write access to 0000000000000000 at address"
             " 00000001C08113C5 (thread 0284), starting debugger...\n",
             "wine: Unhandled page fault on write access to 0000000000000000 at address"
             " 00000001C08113C5 (thread 0284)\n"),
            ("the program's own lines", "its own\n0024 is a line of its own, starting debugger...\n",
             "its own\n0024 is a line of its own, starting debugger...\n"),
        ]
        for what, said, passed_on in rows:
            with self.subTest(what):
                stdout, stderr, status = run(["libx-menu.exe", said],
                                             PATH=self.work + os.pathsep + os.environ["PATH"])
                self.assertEqual((stdout, stderr.decode(), status), (b"", passed_on, 53))

    def test_a_broken_project_prefix_is_made_again_and_started_apart(self):
        # A copy of tools/wine and the tools beside it, whose own prefix is
        # under its build/.
        wine = os.path.join(shutil.copytree(os.path.dirname(WINE), os.path.join(self.work, "tools")),
                            "wine")
        prefix = os.path.join(self.work, "build", "windows", "wineprefix")
        fake_prefix(prefix, "system.reg")
        self.addCleanup(wineserver, prefix, "--kill")
        fake_command(self.work, "wineboot", COPY_READY_PREFIX)
        _, stderr, status = run([EXIT_STATUS, self.log, "7"], wine, WINEPREFIX=None,
                                PATH=self.work + os.pathsep + os.environ["PATH"])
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
        environment = {k: v for k, v in os.environ.items() if k != "WINEPREFIX"}
        program = subprocess.Popen([wine, EXIT_STATUS, self.log, "7"],
                                   env=dict(environment, LIBX_MENU_CALLERS_OWN="this run's"),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            self.assertEqual(program.wait(timeout=TIMEOUT), 7)
            self.assertEqual(holders(program.stdout) | holders(program.stderr), set(),
                             "the output outlives the program")
            self.assertLess(time.monotonic() - started, TIMEOUT)
        finally:
            program.kill()
            program.wait()
            program.stdout.close()
            program.stderr.close()
        # They serve later runs, and carry nothing of this one's.
        background = background_of(prefix)
        self.assertTrue(background, "Wine's background programs do not run")
        for entries in background:
            for name in (b"LIBX_MENU_CALLERS_OWN=", b"LIBX_MENU_WINE_RUN="):
                self.assertFalse([entry for entry in entries if entry.startswith(name)],
                                 f"the background programs have {name.decode()}")

    def new_prefix(self, wineboot=None, wineserver_wait=None):
        """A folder of its own, the prefix to be made in it, and the
        environment that makes it, with Wine's wineboot, or the wait for
        Wine's server, replaced by a shell script."""
        folder = tempfile.mkdtemp(dir=self.work)
        fakes = os.path.join(folder, "fakes")
        os.mkdir(fakes)
        if wineboot:
            fake_command(fakes, "wineboot", wineboot)
        if wineserver_wait:
            fake_command(fakes, "wineserver", f'real={shutil.which("wineserver")}\n'
                         f'[ "$1" != --wait ] || {{ {wineserver_wait}; }}\nexec "$real" "$@"\n')
        prefix = os.path.join(folder, "new prefix")
        self.addCleanup(wineserver, prefix, "--kill")
        if os.path.exists(self.log):
            os.remove(self.log)
        return folder, prefix, dict(WINEPREFIX=prefix, PATH=fakes + os.pathsep + os.environ["PATH"])

    def assert_made_or_not(self, folder, made):
        """The prefix is whole, or nothing but the log of its making is left."""
        self.assertEqual(sorted(os.listdir(folder)),
                         ["fakes", "new prefix", "new prefix.log"] if made else
                         ["fakes", "new prefix.log"], "a half prefix, or none, is left")
        for name in ("system.reg", "drive_c/windows/system32/kernel32.dll") if made else ():
            self.assertTrue(os.path.exists(os.path.join(folder, "new prefix", name)),
                            f"the prefix lacks {name}")

    def test_a_prefix_is_made_when_whole(self):
        # what, the wineboot, the wait for the server, the status, and why
        # the prefix is not made, if it is not
        rows = [
            ("a wineboot that fails", "exit 3\n", None, 125, "wineboot ended with status 3"),
            ("a wineboot that ends well, having made nothing", "exit 0\n", None, 125,
             "wineboot made no system.reg"),
            ("a wineboot that fails once", '[ -e "$0.failed" ] || { : >"$0.failed"; exit 3; }\n'
             + COPY_READY_PREFIX, None, 7, None),
            # As Wine's own wait does once the server has left.
            ("a server that has left before the wait", COPY_READY_PREFIX,
             '"$real" --wait; exit 1', 7, None),
        ]
        for what, wineboot, wait, status, failure in rows:
            with self.subTest(what):
                folder, prefix, environment = self.new_prefix(wineboot, wait)
                stdout, stderr, returncode = run([EXIT_STATUS, self.log, "7"], **environment)
                self.assertEqual(returncode, status, stdout + stderr)
                if failure:
                    self.assertTrue(stderr.endswith(
                        f"tools/wine: could not make the Wine prefix {prefix}, twice: {failure}\n".encode()),
                        stderr)
                self.assertEqual(self.started(), 0 if failure else 1)
                self.assert_made_or_not(folder, not failure)

    def test_two_runs_that_make_one_prefix_at_once_leave_it_alone(self):
        # Each making waits for the other to have begun, a while at most,
        # and then both end: one moves its prefix into place, and the other
        # leaves nothing of its own.
        both_begun = ('touch "$0.$$"; for _ in $(seq 600); do '
                      '[ "$(ls "$0".* | wc -l)" -lt 2 ] || break; sleep 0.1; done\n')
        folder, prefix, environment = self.new_prefix(both_begun + COPY_READY_PREFIX)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            ended = list(pool.map(lambda _: run([EXIT_STATUS, self.log, "7"], **environment),
                                  range(2)))
        self.assertEqual([status for _, _, status in ended], [7, 7], ended)
        self.assertEqual(self.started(), 2)
        self.assert_made_or_not(folder, True)

    def test_one_run_at_a_time_starts_the_background_programs(self):
        # The first start waits a while for a second to begin beside it,
        # which the lock holds back: the second run finds them running, or
        # starts them once the first start has ended.
        folder, prefix, environment = self.new_prefix(COPY_READY_PREFIX)
        starts = os.path.join(folder, "starts.log")
        fake_command(os.path.join(folder, "fakes"), "wine", f"""real={shutil.which("wine")}
[ "$1" = wineboot ] || exec "$real" "$@"
echo begun >>'{starts}'
touch "$0.$$"
for _ in $(seq 50); do [ "$(ls "$0".* | wc -l)" -lt 2 ] || break; sleep 0.1; done
"$real" "$@"
echo ended >>'{starts}'
""")
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            ended = list(pool.map(lambda _: run([EXIT_STATUS, self.log, "7"], **environment),
                                  range(2)))
        self.assertEqual([status for _, _, status in ended], [7, 7], ended)
        with open(starts) as log:
            said = log.read().split()
        self.assertIn(said, (["begun", "ended"], ["begun", "ended"] * 2), "two starts at once")

    def test_a_signal_while_the_prefix_is_made(self):
        # A Ctrl+C at a terminal reaches every process of the foreground
        # group.  What, the wait for the server, what shows that the making
        # has come so far, and whether the prefix is kept
        rows = [
            ("while wineboot makes it", None, "drive_c/windows/system32/kernel32.dll", False),
            ("once it is whole, while its server leaves", f'touch waiting; exec sleep {TIMEOUT}',
             None, True),
            # As a Wine process that was connecting to the server as it was
            # killed: it waits for an answer forever, in a session of its own.
            ("with a process that the end of its server missed",
             f'setsid sleep {10 * TIMEOUT} </dev/null >/dev/null 2>&1 &\n'
             f'touch waiting; exec sleep {TIMEOUT}', None, True),
        ]
        for what, wait, so_far, kept in rows:
            with self.subTest(what):
                folder, prefix, environment = self.new_prefix(wineserver_wait=wait)
                making = subprocess.Popen([WINE, EXIT_STATUS, self.log, "7"], cwd=folder,
                                          env=dict(os.environ, **environment),
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, start_new_session=True)
                try:
                    deadline = time.monotonic() + TIMEOUT
                    while not (os.path.exists(os.path.join(folder, "waiting")) if wait else
                               glob.glob(glob.escape(prefix) + ".*/" + so_far)):
                        self.assertIsNone(making.poll(), "the prefix was made before the signal")
                        self.assertLess(time.monotonic(), deadline, "the making does not start")
                        time.sleep(0.05)
                    if wait:
                        os.remove(os.path.join(folder, "waiting"))
                    os.killpg(making.pid, signal.SIGINT)
                    sent = time.monotonic()
                    status = making.wait(timeout=TIMEOUT)
                    took = f"tools/wine ended {time.monotonic() - sent:.2f} s after the INT"
                    self.assertEqual(status, -signal.SIGINT, took)
                    # Killed by its server, which tools/wine has seen leave,
                    # the making is gone with it, or just after.
                    while left := makings_of(prefix):
                        self.assertLess(time.monotonic(), sent + TIMEOUT,
                                        f"{took}, and the making goes on: {left}")
                        time.sleep(0.1)
                finally:
                    try:
                        os.killpg(making.pid, signal.SIGKILL)
                    except OSError:
                        pass
                    making.wait()
                self.assertEqual(self.started(), 0)
                self.assert_made_or_not(folder, kept)

    def test_a_prompt_on_stderr_shows_before_any_input(self):
        program = subprocess.Popen([WINE, EXIT_STATUS, self.log, "0", "Name? ", "-"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + TIMEOUT
            while not self.started():
                self.assertIsNone(program.poll(), "the program ended")
                self.assertLess(time.monotonic(), deadline, "the program does not start")
                time.sleep(0.05)
            # Written at once, the prompt comes in one piece, even when
            # tools/wine is cut off amid reading it on a busy machine.
            pieces = []
            while len(b"".join(pieces)) < len(b"Name? "):
                ready = select.select([program.stderr], [], [], max(0, deadline - time.monotonic()))
                pieces.append(os.read(program.stderr.fileno(), 100) if ready[0] else b"")
                self.assertTrue(pieces[-1], f"the prompt, without any input, stops at {pieces}")
            self.assertEqual(pieces, [b"Name? "])
            program.stdin.write(b"an answer\n")
            program.stdin.close()
            self.assertEqual(program.wait(timeout=TIMEOUT), 0)
            self.assertEqual(program.stderr.read(), b"")
        finally:
            program.kill()
            program.wait()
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
        # Sent to tools/wine alone, and many times to its whole process
        # group, several runs at once: a run that hangs after a signal does
        # so only now and then.
        signals = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM)
        runs = [(sent, group) for sent in signals for group, times in ((False, 1), (True, 15))
                for _ in range(times)]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            ended = list(pool.map(lambda run: ended_after_a_signal(*run), runs))
        for sent in signals:
            for group in (False, True):
                with self.subTest(sent.name, to_the_group=group):
                    wrong = [result for run, result in zip(runs, ended)
                             if run == (sent, group) and result != (-sent, set())]
                    self.assertEqual(wrong, [], "not killed by it, or output held"
                                     " after tools/wine has left")

    def test_an_int_to_one_run_leaves_the_others_of_its_prefix(self):
        # A server that the program's own wine started, when it found none
        # running, carries that run's mark in a session of its own.  An INT
        # to the run must end its program alone: an INT to the server ends
        # every program of the prefix, without a word.
        prefix = shutil.copytree(READY_PREFIX, os.path.join(self.work, "prefix"), symlinks=True)
        self.addCleanup(wineserver, prefix, "--kill")
        environment = dict(os.environ, WINEPREFIX=prefix)
        started = 'LIBX_MENU_WINE_RUN=$$ wineserver --persistent=60; exec "$0" "$1"'
        runs = []
        try:
            for command in (["bash", "-c", started, WINE, MENU], [WINE, MENU]):
                runs.append(subprocess.Popen(command, stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                             env=environment))
                read_until_prompt(runs[-1].stdout.fileno())
            marked, other = runs
            marked.send_signal(signal.SIGINT)
            self.assertEqual(marked.wait(timeout=TIMEOUT), -signal.SIGINT)
            stdout, stderr = other.communicate(b"1\n0\n", timeout=TIMEOUT)
            self.assertEqual((stdout, stderr, other.returncode),
                             (b"AOpen called\r\n" + PROMPT, b"", 1))
        finally:
            for run_of in runs:
                run_of.kill()
                run_of.wait()
                for pipe in (run_of.stdin, run_of.stdout, run_of.stderr):
                    pipe.close()


if __name__ == "__main__":
    main()
