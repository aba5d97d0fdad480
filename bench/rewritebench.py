#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Wall time and peak memory of csvplaylist's rewrites, for one or more builds
run in turn, with the goals they are held to. Prints Markdown tables.

- convert of an M3U playlist of 1,000,000 entries, 1,000 distinct files
  repeated, to CSV, against open of the same playlist: at most 3 times its
  time, and at most 1.2 times its peak plus 100 MB (and to XSPF, for the
  record);
- sort --by artist (and --by title) of 100,000 entries, distinct paths (hard
  links to 1,000 files), against sort --by path: at most 1.3 times its time;
- a rewrite that changes nothing (prune of a playlist of files that are all
  there), against open.

The peak is the process's maximum resident set (wait4's ru_maxrss). Each
figure is the median of the rounds; the builds take turns in every round.
Ratios are within one build and one round's medians.

Usage: rewritebench.py --build before=DIR --build after=DIR [--rounds N]
DIR is a build folder holding host/cli/csvplaylist; the samples are made with
the last build's tools/makesample.
"""
import argparse
import os
import random
import statistics
import subprocess
import tempfile
import time

import ratios

SETTINGS = "[PlayList]\nload_metadata=true\ntitle_format=%p - %t\n"
DISTINCT = 1000
CONVERT_ENTRIES = 1_000_000
SORT_ENTRIES = 100_000
MIB = 1024 * 1024


def run(host, arguments, home):
    """One run: (wall time in s, peak resident set in MiB, exit status)."""
    environment = dict(os.environ, HOME=home)
    start = time.monotonic()
    process = subprocess.Popen([host, "--quiet", *arguments], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, usage.ru_maxrss / 1024, process.returncode


def make_files(makesample, folder):
    """DISTINCT tagged WAV files, artists and titles in no order of the paths."""
    paths = []
    shuffle = random.Random(7)
    for index in range(DISTINCT):
        path = os.path.join(folder, f"song-{index:04}.wav")
        subprocess.run([makesample, "--seconds=0.1", f"--title=Title {shuffle.randrange(10**6)}",
                        f"--artist=Artist {shuffle.randrange(10**6)}", f"--track={index % 20 + 1}", path],
                       check=True)
        paths.append(path)
    return paths


def write_m3u(path, entries):
    with open(path, "w", encoding="utf-8") as playlist:
        playlist.write("#EXTM3U\n")
        for entry in entries:
            playlist.write(entry + "\n")


def write_csv(path, entries):
    with open(path, "w", encoding="utf-8") as playlist:
        for entry in entries:
            playlist.write(f"x;{entry};0\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", action="append", required=True, metavar="LABEL=DIR")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", help="scratch folder (default: a temporary one)")
    parser.add_argument("--ratios", help="a file to append the first build's ratios to, for scripts/bench.sh")
    arguments = parser.parse_args()
    builds = [tuple(build.split("=", 1)) for build in arguments.build]
    hosts = {label: os.path.join(folder, "host/cli/csvplaylist") for label, folder in builds}
    makesample = os.path.join(builds[-1][1], "tools/makesample")

    with tempfile.TemporaryDirectory(dir=arguments.work) as work:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".zarn"))
        with open(os.path.join(home, ".zarn/zarnrc"), "w", encoding="utf-8") as settings:
            settings.write(SETTINGS)
        samples = os.path.join(work, "files")
        os.makedirs(samples)
        files = make_files(makesample, samples)
        large = os.path.join(work, "large.m3u")
        write_m3u(large, [files[index % DISTINCT] for index in range(CONVERT_ENTRIES)])
        links = os.path.join(work, "links")
        os.makedirs(links)
        linked = []
        for index in range(SORT_ENTRIES):
            path = os.path.join(links, f"{index:06}.wav")
            os.link(files[index % DISTINCT], path)
            linked.append(path)
        random.Random(11).shuffle(linked)
        sortable = os.path.join(work, "sort.csv")
        present = os.path.join(work, "present.m3u")
        write_m3u(present, linked)

        cases = {
            "open 1M": lambda: ["open", large],
            "convert 1M": lambda: ["convert", large, os.path.join(work, "out.csv")],
            # No goal: XSPF's text is several times the M3U's, and made whole.
            "convert 1M to XSPF": lambda: ["convert", large, os.path.join(work, "out.xspf")],
            "sort --by path 100k": lambda: ["sort", "--by", "path", sortable],
            "sort --by artist 100k": lambda: ["sort", "--by", "artist", sortable],
            "sort --by title 100k": lambda: ["sort", "--by", "title", sortable],
            "open 100k": lambda: ["open", present],
            "prune 100k, nothing to drop": lambda: ["prune", present],
        }
        results = {(label, case): [] for label in hosts for case in cases}
        for _ in range(arguments.rounds):
            for case, command in cases.items():
                for label, host in hosts.items():
                    if case.startswith("sort"):
                        write_csv(sortable, linked)
                    elapsed, peak, status = run(host, command(), home)
                    if status != 0:
                        raise SystemExit(f"{label}: {case} failed with status {status}")
                    results[(label, case)].append((elapsed, peak))

    def median(label, case, index):
        return statistics.median(sample[index] for sample in results[(label, case)])

    print(f"| case | {' | '.join(f'{label} s | {label} MiB' for label in hosts)} |")
    print(f"|---|{'---|---|' * len(hosts)}")
    for case in cases:
        cells = " | ".join(f"{median(label, case, 0):.2f} | {median(label, case, 1):.0f}" for label in hosts)
        print(f"| {case} | {cells} |")
    print()
    print("| goal | " + " | ".join(hosts) + " |")
    print("|---|" + "---|" * len(hosts))
    goals = [
        ("convert 1M time / open 1M time (at most 3)",
         lambda label: median(label, "convert 1M", 0) / median(label, "open 1M", 0)),
        ("convert 1M peak / (1.2 open 1M peak + 100 MB) (at most 1)",
         lambda label: median(label, "convert 1M", 1) / (1.2 * median(label, "open 1M", 1) + 100e6 / MIB)),
        ("sort --by artist / sort --by path (at most 1.3)",
         lambda label: median(label, "sort --by artist 100k", 0) / median(label, "sort --by path 100k", 0)),
        ("sort --by title / sort --by path",
         lambda label: median(label, "sort --by title 100k", 0) / median(label, "sort --by path 100k", 0)),
        ("prune of nothing / open, 100k",
         lambda label: median(label, "prune 100k, nothing to drop", 0) / median(label, "open 100k", 0)),
    ]
    for goal, ratio in goals:
        print(f"| {goal} | " + " | ".join(f"{ratio(label):.2f}" for label in hosts) + " |")
        name, _, limit = goal.partition(" (")
        ratios.record(arguments.ratios, f"rewrites: {name}", ratio(next(iter(hosts))),
                      limit.rstrip(")") if limit else "–")


if __name__ == "__main__":
    main()
