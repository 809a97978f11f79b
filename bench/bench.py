#!/usr/bin/env python3
"""Measures the native libx-menu beside stdio-peer, the same menu written as a
plain C stdio loop and linked the same way.

    python3 bench/bench.py [build/native/bin]

Instruction counts come from valgrind's callgrind and stay steady on a busy
machine; wall times are the best of several runs and only a second figure.
Write counts come from strace, peak memory from GNU time.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

CHOICES = 100_000
DIGITS = 50_000_000
WALL_RUNS = 20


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


def measure(program, digits_path):
    nothing = b""
    choices = b"3\n" * CHOICES + b"0\n"
    start_instructions = callgrind_instructions(program, nothing)
    run_instructions = callgrind_instructions(program, choices)
    start_wall = best_wall_seconds(program, nothing)
    run_wall = best_wall_seconds(program, choices, runs=5)
    prompts = 1001
    return {
        "start-up, instructions": start_instructions,
        "per choice, instructions": (run_instructions - start_instructions) / CHOICES,
        "start-up, wall µs": start_wall * 1e6,
        "per choice, wall µs": (run_wall - start_wall) / CHOICES * 1e6,
        "writes per prompt": writes_to_stdout(program, b"3\n" * (prompts - 1) + b"0\n") / prompts,
        "peak memory, 50 MB of digits, KiB": peak_memory_kib(program, digits_path),
    }


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/native/bin"
    menu = os.path.join(bin_dir, "libx-menu")
    peer = os.path.join(bin_dir, "stdio-peer")
    with tempfile.NamedTemporaryFile() as digits:
        for _ in range(DIGITS // 1_000_000):
            digits.write(b"7" * 1_000_000)
        digits.write(b"\n0\n")
        digits.flush()
        figures = {name: measure(program, digits.name)
                   for name, program in [("libx-menu", menu), ("stdio-peer", peer)]}

    print(f"{'':36} {'libx-menu':>12} {'stdio-peer':>12} {'ratio':>7}")
    for key, value in figures["libx-menu"].items():
        peer_value = figures["stdio-peer"][key]
        print(f"{key:36} {value:12.1f} {peer_value:12.1f} {value / peer_value:7.2f}")


if __name__ == "__main__":
    main()
