"""What the suites share: the build's settings, the prompt, the stand-in's
line ends, what starts the program, the machines of cmake/machines.txt, how
a case that needs a missing tool says so, who still holds a pipe, and how a
suite that ran nothing ends."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest


def read_settings():
    """What tests/CMakeLists.txt wrote for this tree, in the file that
    LIBX_MENU_SETTINGS names: its values by name, "" for a tool not found."""
    with open(os.environ["LIBX_MENU_SETTINGS"]) as lines:
        return {name: "" if value.endswith("-NOTFOUND") else value
                for name, _, value in (line.rstrip("\n").partition("=") for line in lines)}


SETTINGS = read_settings()
PROMPT = b"Enter 1 = AOpen, 2 = ASave, 0 = Exit ->"
# What starts the program: nothing natively, tools/wine, or the emulator and
# its options, a CMake list whose items may hold spaces.
LAUNCHER = [item for item in SETTINGS["LIBX_MENU_LAUNCHER"].split(";") if item]
UNDER_WINE = SETTINGS["LIBX_MENU"].endswith(".exe")

# The tools' own words, in the language that the checks read.
C_LOCALE = dict(os.environ, LC_ALL="C", LANGUAGE="")


def read_machines():
    """The rows of cmake/machines.txt, by preset, in the table's order: each
    a dict of its fields, "" for "-"."""
    fields = ("preset", "system", "processor", "toolchain", "emulator", "machine", "header",
              "packages")
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "machines.txt")
    with open(table) as lines:
        rows = [dict(zip(fields, ("" if value == "-" else value
                                  for value in re.split(r" +\| +", line.rstrip("\n")))))
                for line in lines if line.strip() and not line.startswith("#")]
    return {row["preset"]: row for row in rows}


MACHINES = read_machines()


def c_compiler(preset):
    """The C compiler of a machine: the one that its toolchain file names,
    or gcc for the build machine's own."""
    toolchain = MACHINES[preset]["toolchain"]
    if not toolchain:
        return "gcc"
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with tempfile.NamedTemporaryFile("w", suffix=".cmake") as script:
        script.write(f'include("{os.path.join(top, toolchain)}")\n'
                     'message("${CMAKE_C_COMPILER}")\n')
        script.flush()
        return subprocess.run([SETTINGS["CMAKE_COMMAND"], "-P", script.name],
                              capture_output=True, text=True, check=True).stderr.strip()


def glibc_needed(readelf, program):
    """The newest glibc that the Linux program asks the loader for, from its
    version needs, as (2, 35)."""
    needs = subprocess.run([readelf, "--wide", "--version-info", program],
                           capture_output=True, text=True, check=True, env=C_LOCALE).stdout
    return max(tuple(int(part) for part in version.split("."))
               for version in re.findall(r"Name: GLIBC_([\d.]+)", needs))


def line_end(windows):
    """The stand-in's line end: C stdio on Windows writes CRLF."""
    return b"\r\n" if windows else b"\n"


def share(rows):
    """This test's share of a table's rows: every n-th, from the k-th, of a
    table that ctest runs as n tests, as LIBX_MENU_SHARE=k/n says."""
    part, parts = map(int, os.environ.get("LIBX_MENU_SHARE", "1/1").split("/"))
    return list(rows)[part - 1::parts]


def need(setting, what=None):
    """The tool that the setting names.  Without it the case is skipped,
    saying what it needs, or under CI fails."""
    value = SETTINGS.get(setting)
    if value:
        return value
    lacking(what or setting)


def need_command(command):
    """The path of a command on PATH; without it, as need() says."""
    return shutil.which(command) or lacking(command)


def lacking(what):
    words = f"needs {what}, which was not found"
    if os.environ.get("CI"):
        raise AssertionError(f"{words}; CI runs every case")
    raise unittest.SkipTest(words)


def holders(pipe):
    """The names of the other processes that still hold an end of this pipe.
    A child of this one that has not yet started its program holds all of
    this one's pipes for a moment, when another thread starts it: it is not
    counted."""
    wanted = f"pipe:[{os.fstat(pipe.fileno()).st_ino}]"
    found = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if int(pid) == os.getpid() or (own_child(pid) and os.path.samefile(
                    f"/proc/{pid}/exe", f"/proc/{os.getpid()}/exe")):
                continue
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == wanted for fd in fds):
                with open(f"/proc/{pid}/comm") as comm:
                    found.add(comm.read().strip())
        except OSError:
            pass  # gone, or not ours to look at
    return found


def own_child(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rpartition(")")[2].split()[1]) == os.getpid()


def signalled_at_the_prompt(command, sent, **options):
    """Starts the command on pipes, sends it the signal once the prompt
    shows, and returns its status and who still holds its output.  Without
    the prompt, what the command said instead is the failure's message."""
    with tempfile.TemporaryFile() as said:
        menu = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=said, **options)
        try:
            shown = os.read(menu.stdout.fileno(), len(PROMPT))
            if shown != PROMPT:
                said.seek(0)
                raise AssertionError(f"the prompt did not show: {shown!r}, {said.read()!r}")
            menu.send_signal(sent)
            return menu.wait(timeout=60), holders(menu.stdout)
        finally:
            menu.kill()
            menu.wait()
            menu.stdin.close()
            menu.stdout.close()


NOT_FOR_THIS_BUILD = "not for this build: "


def only_for(condition, reason):
    """A case that runs only where the condition holds: elsewhere it is not
    for the build, and shows as skipped, under CI too."""
    return unittest.skipUnless(condition, NOT_FOR_THIS_BUILD + reason)


def not_here(reason):
    """Skips a case that the checkout's place rules out, such as sources
    that no other user may read, under CI too: it is not for this build."""
    raise unittest.SkipTest(NOT_FOR_THIS_BUILD + reason)


# The status of a test whose cases were all skipped: the SKIP_RETURN_CODE
# that tests/CMakeLists.txt gives every suite's tests, so that ctest shows
# it as not run.
SKIPPED = 77


def main():
    """Runs the suite's cases, as unittest.main() does.  A test that ran
    nothing, every case or the whole module skipped, leaves with SKIPPED,
    and under CI fails, unless none of it was for this build."""
    result = unittest.main(exit=False).result
    # A skipped part of a case leaves the rest of it run.
    whole = [test for test, _ in result.skipped if not hasattr(test, "test_case")]
    ran_nothing = bool(whole) and len(whole) >= result.testsRun
    if not result.wasSuccessful():
        sys.exit(1)
    if ran_nothing:
        reasons = "; ".join(sorted({reason for _, reason in result.skipped}))
        if os.environ.get("CI") and not all(reason.startswith(NOT_FOR_THIS_BUILD)
                                            for _, reason in result.skipped):
            print(f"The suite ran nothing, and CI runs every suite: {reasons}", file=sys.stderr)
            sys.exit(1)
        print(f"The suite ran nothing: {reasons}", file=sys.stderr)
        sys.exit(SKIPPED)
