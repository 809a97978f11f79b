#!/usr/bin/env python3
"""Makes the package of a build with cpack, looks inside, and runs the
program that it holds.  What must differ between two packings is made in a
second build tree of its own; the build under test is only packed.

Run as root, one case packs as the user nobody, to whom git refuses the
sources.
"""

import calendar
import os
import pwd
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

from harness import (C_LOCALE, LAUNCHER, MACHINES, SETTINGS, glibc_needed, main, need, need_command,
                     not_here)

MENU = SETTINGS["LIBX_MENU"]
LIBX = SETTINGS["LIBX"]
BUILD = SETTINGS["LIBX_MENU_BUILD_DIR"]
SOURCE = SETTINGS["LIBX_MENU_SOURCE_DIR"]
WINDOWS = MENU.endswith(".exe")
# Sources without git history are dated 2000-01-01 UTC.
NO_HISTORY = 946684800


def name_end(preset):
    """How the package's name ends, saying the machine: CPack's win64 or
    win32, and Linux, with the processor of a cross build and the newest
    glibc that the program needs."""
    row = MACHINES[preset]
    if row["system"] == "Windows":
        return "-win64.zip" if row["machine"].startswith("64-bit") else "-win32.zip"
    glibc = ".".join(map(str, glibc_needed(SETTINGS["READELF"], MENU)))
    return f"-Linux{'-' + row['processor'] if row['toolchain'] else ''}-glibc{glibc}.tar.gz"


def pack(folder, build=BUILD, options=(), user=None, umask=0o022, **environment):
    """Packs a build tree into folder, as user (a pwd entry) when given;
    returns the finished cpack run and the archive's path."""
    base = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    as_user = {}
    if user:
        as_user = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[])
        base["HOME"] = folder
    result = subprocess.run(
        [SETTINGS["CPACK_COMMAND"], "-B", folder,
         "--config", os.path.join(build, "CPackConfig.cmake"),
         "-C", SETTINGS["LIBX_MENU_BUILD_TYPE"], *options],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
        env=dict(base, **environment), umask=umask, **as_user,
    )
    archives = [name for name in os.listdir(folder) if name.endswith((".zip", ".tar.gz"))]
    return result, os.path.join(folder, archives[0]) if archives else None


def packed(folder, **options):
    """The archive's path, once cpack has packed without fault."""
    result, archive = pack(folder, **options)
    if result.returncode != 0:
        raise AssertionError(f"cpack failed:\n{result.stderr}")
    return archive


def read(path):
    with open(path, "rb") as file:
        return file.read()


def commit_time():
    """The time of the last commit, read by the test's own git."""
    folder = os.path.realpath(SOURCE)
    while not os.path.exists(os.path.join(folder, ".git")):
        if folder == os.path.dirname(folder):
            return NO_HISTORY
        folder = os.path.dirname(folder)
    git = need("GIT", "git")
    commit = subprocess.run([git, "-c", "safe.directory=*", "-C", SOURCE, "log", "-1",
                             "--format=%ct"], capture_output=True, text=True, env=C_LOCALE,
                            check=True)
    return int(commit.stdout)


def git_history(folder, epoch, signed=False):
    """Sources in folder/sources, in a git work tree at folder whose one
    commit is dated epoch: signed with an SSH key of its own when asked."""
    git = need("GIT", "git")
    sources = os.path.join(folder, "sources")
    os.mkdir(sources)
    with open(os.path.join(sources, "file"), "w") as file:
        file.write("packed\n")
    when = f"@{epoch} +0000"
    environment = dict(C_LOCALE, HOME=folder, GIT_CONFIG_NOSYSTEM="1",
                       GIT_AUTHOR_NAME="packer", GIT_AUTHOR_EMAIL="packer@example.org",
                       GIT_COMMITTER_NAME="packer", GIT_COMMITTER_EMAIL="packer@example.org",
                       GIT_AUTHOR_DATE=when, GIT_COMMITTER_DATE=when)
    signing = []
    if signed:
        key = os.path.join(folder, "key")
        subprocess.run([need_command("ssh-keygen"), "-q", "-t", "ed25519", "-N", "", "-f",
                        key], check=True, env=environment)
        signing = ["-c", "gpg.format=ssh", "-c", f"user.signingkey={key}.pub"]
    for command in (["init", "-q"], ["add", "."], [*signing, "commit", "-q", "-m", "packed"]
                                                  + (["-S"] if signed else [])):
        subprocess.run([git, "-C", folder, *command], check=True, env=environment,
                       stdout=subprocess.DEVNULL)
    return sources


def entries(archive):
    """Each entry's name, time (seconds since 1970, UTC), owner and mode."""
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as package:
            return [(info.filename, calendar.timegm(info.date_time + (0, 0, -1)), None,
                     info.external_attr >> 16) for info in package.infolist()]
    with tarfile.open(archive) as package:
        return [(info.name, info.mtime, (info.uid, info.gid), info.mode)
                for info in package.getmembers()]


def unpack(archive, folder):
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as package:
            package.extractall(folder)
    else:
        with tarfile.open(archive) as package:
            package.extractall(folder)
    [top] = os.listdir(folder)
    return os.path.join(folder, top)


def is_stripped(program):
    if WINDOWS:
        headers = subprocess.run([need("LLVM_READOBJ", "llvm-readobj"), "--file-headers",
                                  program], capture_output=True, text=True, check=True,
                                 env=C_LOCALE).stdout
        return "SymbolCount: 0\n" in headers
    sections = subprocess.run([SETTINGS["READELF"], "--section-headers", program],
                              capture_output=True, text=True, check=True, env=C_LOCALE).stdout
    return ".symtab" not in sections


def another_user():
    """The user nobody, to pack as; without root, no other user can be
    had, and the case that needs one is skipped."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("packing as another user needs root, to become that user")
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        raise unittest.SkipTest("packing as another user needs the user nobody") from None


class TestPackage(unittest.TestCase):
    def test_holds_the_program_and_readme_and_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            archive = packed(folder)
            end = name_end(SETTINGS["LIBX_MENU_BUILD"])
            self.assertTrue(archive.endswith(end), f"{archive} does not end in {end}")
            top = unpack(archive, os.path.join(folder, "unpacked"))
            files = sorted(os.path.relpath(os.path.join(where, name), top)
                           for where, _, names in os.walk(top) for name in names)
            program_name = os.path.basename(MENU)
            self.assertEqual(files, [os.path.join("bin", program_name),
                                     os.path.join("share", "doc", "libx-menu", "README.md")])

            # The package leaves libx out; beside it, the packaged program runs.
            program = os.path.join(top, "bin", program_name)
            self.assertTrue(is_stripped(program), "the packaged program keeps its symbols")
            shutil.copy(LIBX, os.path.dirname(program))
            result = subprocess.run(LAUNCHER + [program], input=b"1 0\n",
                                    capture_output=True, timeout=120)
        self.assertIn(b"AOpen called", result.stdout)
        self.assertEqual(result.returncode, 1)

    def test_checksum_file_checks(self):
        with tempfile.TemporaryDirectory() as folder:
            archive = packed(folder)
            checked = subprocess.run(["sha256sum", "-c", os.path.basename(archive) + ".sha256"],
                                     cwd=folder, capture_output=True, text=True, env=C_LOCALE)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


class TestReproducible(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        # The build under test, packed as it would be by hand.
        cls.expected = read(packed(cls.make_folder("expected")))
        # A second build of the same sources, in another folder, whose
        # program is an hour older.
        cls.second = os.path.join(cls.work.name, "second")
        cmake = SETTINGS["CMAKE_COMMAND"]
        for step in (["--preset", SETTINGS["LIBX_MENU_BUILD"], "-B", cls.second,
                      f"-DCMAKE_BUILD_TYPE={SETTINGS['LIBX_MENU_BUILD_TYPE']}"],
                     ["--build", cls.second, "--target", "libx-menu"]):
            subprocess.run([cmake, *step], cwd=SOURCE, check=True, stdout=subprocess.DEVNULL,
                           umask=0o022)
        program = os.path.join(cls.second, "bin", os.path.basename(MENU))
        built = os.stat(program)
        os.utime(program, (built.st_atime - 3600, built.st_mtime - 3600))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def make_folder(cls, name):
        folder = os.path.join(cls.work.name, name)
        os.mkdir(folder)
        return folder

    def test_same_bytes_however_packed(self):
        # what, how cpack is run
        rows = [
            ("under umask 077", dict(umask=0o077)),
            ("under umask 002", dict(umask=0o002)),
            ("from a second build, an hour older, in another time zone",
             dict(build=self.second, TZ="JST-9")),
            # Git's own switch to take the sources for another user's.
            ("where git refuses the work tree", dict(GIT_TEST_ASSUME_DIFFERENT_OWNER="1")),
        ]
        for what, how in rows:
            with self.subTest(what):
                archive = packed(self.make_folder(what), **how)
                self.assertTrue(read(archive) == self.expected, f"packed {what}, it differs")

    def test_same_bytes_packed_by_another_user(self):
        user = another_user()
        # The second build becomes the user's own; the sources stay
        # another's, which git refuses.
        folder = self.make_folder("another user")
        for where, _, names in os.walk(self.work.name):
            for name in [where] + [os.path.join(where, name) for name in names]:
                os.chown(name, user.pw_uid, user.pw_gid, follow_symlinks=False)
        readable = subprocess.run(
            [need("GIT", "git"), "-c", "safe.directory=*", "-C", SOURCE, "log", "-1"],
            env=C_LOCALE,
            capture_output=True, text=True, user=user.pw_uid, group=user.pw_gid,
            extra_groups=[])
        if readable.returncode != 0:
            not_here(f"{user.pw_name} cannot read the sources: {readable.stderr.strip()}")
        archive = packed(folder, build=self.second, user=user, umask=0o077)
        self.assertTrue(read(archive) == self.expected,
                        f"packed by {user.pw_name} under umask 077, it differs")


class TestTimes(unittest.TestCase):
    def test_entries_carry_the_time_and_root_as_owner(self):
        with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as tree, \
                tempfile.TemporaryDirectory() as signed:
            def sources(folder):
                return ["-D", f"CPACK_LIBX_MENU_SOURCE_DIR={folder}"]
            # what, how cpack is run, the time of every entry
            rows = [
                ("the last commit", {}, commit_time()),
                ("SOURCE_DATE_EPOCH", {"SOURCE_DATE_EPOCH": "1700000000"}, 1700000000),
                ("sources without git history", {"options": sources(empty)}, NO_HISTORY),
                ("sources in a folder of a git work tree",
                 lambda: {"options": sources(git_history(tree, 1600000000))}, 1600000000),
                ("a signed last commit, with log.showSignature",
                 lambda: {"options": sources(git_history(signed, 1600000100, signed=True)),
                          "GIT_CONFIG_COUNT": "1", "GIT_CONFIG_KEY_0": "log.showSignature",
                          "GIT_CONFIG_VALUE_0": "true"}, 1600000100),
            ]
            for what, how, epoch in rows:
                with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                    listed = entries(packed(folder, **(how() if callable(how) else how)))
                    for name, mtime, owner, mode in listed:
                        # A zip holds times to two seconds.
                        self.assertLessEqual(epoch - mtime, 1 if WINDOWS else 0, name)
                        self.assertGreaterEqual(epoch - mtime, 0, name)
                        self.assertIn(owner, [None, (0, 0)], name)
                        self.assertIn(mode & 0o777, [0o644, 0o755], name)
                    if not WINDOWS:
                        self.assert_in_the_order_of_names(listed)

    def assert_in_the_order_of_names(self, listed):
        """Folder by folder, as tar --sort=name writes them."""
        names = [name.rstrip("/").split("/") for name, *_ in listed]
        self.assertEqual(names, sorted(names))

    def test_tar_members_in_the_order_of_names_however_listed(self):
        # what, and the command that prints the names packed
        rows = [("staged in /dev/shm, a tmpfs, which lists a folder newest first: b before a",
                 [sys.executable, "-B", __file__, "--print-names-packed"])]
        if os.geteuid() == 0:
            # Root's own mount namespace, in which /dev/shm is read-only, as
            # one of root's 0755 is to another user.
            rows.append(("where /dev/shm is not writable",
                         ["unshare", "--mount", "sh", "-c",
                          'mount -t tmpfs -o ro tmpfs /dev/shm && exec "$@"', "sh", *rows[0][1]]))
        for what, command in rows:
            with self.subTest(what):
                printed = subprocess.run(command, capture_output=True, text=True)
                if printed.returncode != 0 and printed.stderr.startswith("unshare: "):
                    # As in a chroot, whose root is no mount of its own.
                    self.skipTest("needs a mount namespace of its own, which unshare cannot "
                                  f"make here: {printed.stderr.strip()}")
                self.assertEqual(printed.returncode, 0, printed.stderr)
                names = [name.split("/") for name in printed.stdout.split()]
                self.assertEqual(names, sorted(names))
                self.assertIn(["top", "b", "file"], names)

    def test_history_that_git_cannot_read_stops_packing(self):
        with tempfile.TemporaryDirectory() as sources, tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(sources, ".git"), "w") as git_file:
                git_file.write("gitdir: /nowhere\n")
            result, archive = pack(folder, options=["-D", f"CPACK_LIBX_MENU_SOURCE_DIR={sources}"],
                                   LC_ALL="C", LANGUAGE="")
        self.assertNotEqual(result.returncode, 0)
        self.assertIsNone(archive)
        message = " ".join(result.stderr.split())
        self.assertIn(f"Packing needs the time of the last commit in {sources}, "
                      "and git could not read it: fatal: not a git repository", message)


def print_names_packed():
    """Packs a tree staged in /dev/shm, a tmpfs, when this user may write
    there, or else in the system's temporary folder, and prints the names of
    the members, in their order."""
    staging = "/dev/shm" if os.access("/dev/shm", os.W_OK | os.X_OK) else None
    with tempfile.TemporaryDirectory(dir=staging) as folder:
        top = os.path.join(folder, "staged", "top")
        for name in ("a", "b"):
            os.makedirs(os.path.join(top, name))
            open(os.path.join(top, name, "file"), "w").close()
        archive = os.path.join(folder, "packed.tar.gz")
        subprocess.run([SETTINGS["CMAKE_COMMAND"], f"-DCPACK_PACKAGE_FILES={archive}",
                        f"-DCPACK_TEMPORARY_DIRECTORY={top}", "-P",
                        os.path.join(SOURCE, "cmake", "ReproduciblePackage.cmake")],
                       env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"), check=True,
                       stdout=subprocess.DEVNULL)
        print("\n".join(name.rstrip("/") for name, *_ in entries(archive)))


if __name__ == "__main__" and sys.argv[1:] == ["--print-names-packed"]:
    print_names_packed()
elif __name__ == "__main__":
    main()
