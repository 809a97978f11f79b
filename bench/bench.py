#!/usr/bin/env python3
"""Measures the native libx-menu beside stdio-peer, the same menu written as a
plain C stdio loop and linked the same way.

    python3 bench/bench.py [BIN_DIR]

BIN_DIR defaults to build/native/bin of these sources, wherever it is run from.

It first installs valgrind, strace and GNU time when they are missing, and
prints its figures as the README's table.  Instruction counts come from valgrind's callgrind and stay steady on a busy
machine; wall times are the best of several runs and only a second figure.
Write counts come from strace, peak memory from GNU time.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CHOICES = 100_000
DIGITS = 50_000_000
WALL_RUNS = 200


def callgrind_instructions(program, stdin):
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program],
        input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False,
    )
    return int(re.search(rb"Collected : (\d+)", result.stderr).group(1))


def best_wall_seconds(program, stdin, runs=WALL_RUNS):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([program], input=stdin, stdout=subprocess.DEVNULL, check=False)
        best = min(best, time.perf_counter() - start)
    return best


def writes_to_stdout(program, stdin):
    with tempfile.NamedTemporaryFile() as trace:
        subprocess.run(
            ["strace", "-e", "trace=write", "-o", trace.name, program],
            input=stdin, stdout=subprocess.DEVNULL, check=False,
        )
        return sum(1 for line in open(trace.name) if line.startswith("write(1,"))


def peak_memory_kib(program, stdin_path):
    # GNU time, not this script's own wait4: a child carries the peak of the
    # process it was forked from, and this one holds megabytes.
    with open(stdin_path, "rb") as stdin, tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, program],
                       stdin=stdin, stdout=subprocess.DEVNULL, check=False)
        return int(report.read().split()[-1])


def stripped_kib(program):
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "program")
        subprocess.run(["strip", "-o", copy, program], check=True)
        return os.path.getsize(copy) / 1024


# Each row: its name in the README, its unit, and how it is shown.
ROWS = [
    ("reaching the first prompt, instructions", "", "{:,.0f}"),
    ("per choice, over 100 000 piped choices, instructions", "", "{:,.0f}"),
    ("reaching the first prompt, wall time", " ms", "{:.2f}"),
    ("per choice, wall time", " µs", "{:.1f}"),
    ("writes per prompt", "", "{:.0f}"),
    ("peak memory, reading a 50 MB run of digits", " MiB", "{:.1f}"),
    ("size, stripped", " KiB", "{:.0f}"),
]


def measure(program, digits_path):
    nothing = b""
    choices = b"3\n" * CHOICES + b"0\n"
    start_instructions = callgrind_instructions(program, nothing)
    run_instructions = callgrind_instructions(program, choices)
    start_wall = best_wall_seconds(program, nothing)
    run_wall = best_wall_seconds(program, choices, runs=5)
    prompts = 1001
    return [
        start_instructions,
        (run_instructions - start_instructions) / CHOICES,
        start_wall * 1e3,
        (run_wall - start_wall) / CHOICES * 1e6,
        writes_to_stdout(program, b"3\n" * (prompts - 1) + b"0\n") / prompts,
        peak_memory_kib(program, digits_path) / 1024,
        stripped_kib(program),
    ]


def main():
    sources = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    subprocess.run([os.path.join(sources, "tools", "install-needs"), "bench"], check=True)
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(sources, "build", "native", "bin")
    menu = os.path.join(bin_dir, "libx-menu")
    peer = os.path.join(bin_dir, "stdio-peer")
    for program in (menu, peer):
        if not shutil.which(program):
            sys.exit(f"bench: no {program}; build it first: cmake --workflow --preset native")
    with tempfile.NamedTemporaryFile() as digits:
        for _ in range(DIGITS // 1_000_000):
            digits.write(b"7" * 1_000_000)
        digits.write(b"\n0\n")
        digits.flush()
        figures = [measure(program, digits.name) for program in (menu, peer)]

    print("| | libx-menu | stdio-peer | ratio |")
    print("|---|---:|---:|---:|")
    for (name, unit, shown), value, peer_value in zip(ROWS, *figures):
        cells = [shown.format(figure).replace(",", " ") + unit for figure in (value, peer_value)]
        print(f"| {name} | {cells[0]} | {cells[1]} | {value / peer_value:.2f} |")


if __name__ == "__main__":
    main()
